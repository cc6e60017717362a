// The main dialog's layout as data: caption, size and one row per control, in template order,
// and the tab order. Positions and sizes are in dialog units; DialogUnits turns
// them into pixels from the dialog font the way dialog templates do.
//
// Threads: plain data and pure functions, usable from any thread.
#pragma once

#include <cstdint>
#include <span>

#include <QFont>
#include <QRect>

namespace orlin::console {

enum class ControlKind {
  Label,    // left-aligned static text
  Picture,  // static black frame that shows the video preview (the picture control)
  GroupBox,
  PushButton,
  CheckBox,
  ComboBox,
  Edit,         // single-line, or the log pane with Style::Multiline
  ProgressBar,  // the transfer's progress in the strip below the table
};

// The window styles of a row that change what the control is or does.
namespace Style {
inline constexpr uint32_t TabStop = 1u << 0;
inline constexpr uint32_t Group = 1u << 1;
inline constexpr uint32_t Border = 1u << 2;
inline constexpr uint32_t VScroll = 1u << 3;
inline constexpr uint32_t Number = 1u << 4;  // digits only when typed
inline constexpr uint32_t AutoHScroll = 1u << 5;
inline constexpr uint32_t Multiline = 1u << 6;
inline constexpr uint32_t AutoVScroll = 1u << 7;
inline constexpr uint32_t ReadOnly = 1u << 8;
inline constexpr uint32_t AutoCheckBox = 1u << 9;
inline constexpr uint32_t DropDown = 1u << 10;  // editable list: a path can be typed
inline constexpr uint32_t BlackFrame = 1u << 11;
}  // namespace Style

struct ControlSpec {
  ControlKind kind;
  int id;                   // IDC_STATIC (-1) for labels and group boxes
  const char* text;         // UTF-8 resource text; "&&" shows as "&"
  int x, y, width, height;  // dialog units
  uint32_t style;
};

inline constexpr const char* kDialogCaption = "Orlin V2.1";
inline constexpr int kDialogWidthDlu = 370;
inline constexpr int kDialogHeightDlu = 330;
// The strip below the log pane and the picture control (time stamps, the backup menu, progress,
// Cancel) adds this much to the window's height; the table's controls keep their places.
inline constexpr int kStripHeightDlu = 16;
inline constexpr int kDialogFontPoints = 9;
inline constexpr const char* kDialogFontFamily = "Segoe UI";

// Every control of the dialog, in template order.
std::span<const ControlSpec> DialogControls();
// The strip's controls, in tab order after the table's: the time-stamp check box and the backup
// menu's button under the log pane, the progress bar with the time left, and Cancel under the
// picture control.
std::span<const ControlSpec> StripControls();

// The order Tab moves the focus in: column by column as the groups stand (the port row; Basic,
// Verify and Image down the left; Enroll, Users and Template Data down the right; the log, the
// picture's button, the strip), each group's controls as they read, left to right and down.
// The table's own order zig-zags between the columns.
std::span<const int> TabOrder();

// "Segoe UI" 9 pt where installed, else the platform's interface font at 9 pt.
QFont DialogFont();

// Dialog base units of a font: the average character width of the alphabet sample and the
// character height, as a dialog template uses them.
class DialogUnits {
 public:
  static DialogUnits FromFont(const QFont& font);
  DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }
  int ToPixelsX(int dluX) const;  // dluX * baseX / 4, rounded as MulDiv rounds
  int ToPixelsY(int dluY) const;  // dluY * baseY / 8, rounded as MulDiv rounds
  QRect ToPixels(int x, int y, int width, int height) const;
  QRect ToPixels(const ControlSpec& row) const;

 private:
  int m_baseX;
  int m_baseY;
};

}  // namespace orlin::console
