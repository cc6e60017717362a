#include "dialog_template.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>

#include "resource.h"

namespace orlin::console {
namespace {

using K = ControlKind;
namespace S = Style;

constexpr uint32_t kLabel = S::Group;
constexpr uint32_t kButton = S::TabStop;
constexpr uint32_t kNumberEdit = S::Number | S::Border | S::TabStop;
// Editable rather than a plain drop list: an operator can type a path that no listing finds.
constexpr uint32_t kList = S::DropDown | S::VScroll | S::TabStop;

constexpr ControlSpec kControls[] = {
    {K::Label, IDC_STATIC, "Port:", 8, 8, 28, 10, kLabel},
    {K::ComboBox, IDC_PORT, "", 40, 6, 60, 14, kList},
    {K::Label, IDC_STATIC, "Baud:", 108, 8, 26, 10, kLabel},
    {K::ComboBox, IDC_BAUD, "", 136, 6, 48, 14, kList},
    {K::PushButton, IDC_OPEN, "&Open", 190, 6, 44, 14, kButton},
    {K::PushButton, IDC_CLOSE, "&Close", 238, 6, 44, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Basic", 8, 26, 130, 82, 0},
    {K::PushButton, IDC_GET_STATUS, "&Get Device Status", 16, 41, 110, 14, kButton},
    {K::PushButton, IDC_GET_DUP_FLAG, "Get Duplicate Chec&k Flag", 16, 57, 110, 14, kButton},
    {K::PushButton, IDC_SET_DUP_FLAG, "Set Duplicate C&heck Flag", 16, 73, 110, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Enroll", 144, 26, 214, 56, 0},
    {K::Label, IDC_STATIC, "Name:", 152, 38, 28, 10, kLabel},
    {K::Edit, IDC_NAME, "", 184, 36, 76, 14, S::AutoHScroll | S::Border | S::TabStop},
    {K::CheckBox, IDC_ADMIN, "Ad&min", 266, 36, 34, 12, S::AutoCheckBox | S::TabStop},
    {K::Label, IDC_STATIC, "Timeout(s):", 152, 56, 39, 10, kLabel},
    {K::Edit, IDC_TIMEOUT, "", 194, 54, 28, 14, kNumberEdit},
    {K::PushButton, IDC_ENROLL1, "&Enroll", 264, 54, 48, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Verify", 8, 111, 131, 32, 0},
    {K::PushButton, IDC_VERIFY, "Verif&y", 16, 122, 110, 14, kButton},
    {K::PushButton, IDC_RESET, "&RESET", 16, 89, 110, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Users", 144, 84, 214, 44, 0},
    {K::Label, IDC_STATIC, "ID:", 237, 114, 14, 10, kLabel},
    {K::Edit, IDC_USER_ID, "", 253, 112, 36, 14, kNumberEdit},
    {K::PushButton, IDC_DEL_ID, "&Del ID", 185, 112, 48, 14, kButton},
    {K::PushButton, IDC_GET_INFO, "Get &Info", 304, 112, 48, 14, kButton},
    {K::PushButton, IDC_LIST_ALL, "&List All", 185, 92, 48, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Image", 8, 152, 130, 28, 0},
    {K::PushButton, IDC_SNAP_UPLOAD, "Sna&p && Upload", 16, 163, 110, 14, kButton},
    {K::GroupBox, IDC_STATIC, "Template Data", 144, 132, 214, 48, 0},
    {K::Label, IDC_STATIC, "ID:", 152, 154, 14, 10, kLabel},
    {K::Edit, IDC_TEMPLATE_ID, "", 168, 152, 36, 14, kNumberEdit},
    {K::PushButton, IDC_TEMPLATE_DOWNLOAD, "Do&wnload (Host -> Device)", 210, 144, 100, 14,
     kButton},
    {K::PushButton, IDC_TEMPLATE_UPLOAD, "&Upload (Device -> Host)", 210, 161, 100, 14, kButton},
    {K::Edit, IDC_LOG, "", 8, 198, 183, 124,
     S::Multiline | S::AutoVScroll | S::ReadOnly | S::VScroll | S::Border | S::TabStop},
    {K::PushButton, IDC_DEL_ALL, "Del &All", 245, 92, 48, 14, kButton},
    {K::Picture, IDC_PICTURE, "", 195, 198, 164, 124, S::BlackFrame},
    {K::PushButton, IDC_VIDEO, "Open &Video", 256, 182, 50, 14, kButton},
    {K::Label, IDC_STATIC, "Log:", 9, 186, 14, 8, kLabel},
};

constexpr ControlSpec kStrip[] = {
    {K::CheckBox, IDC_TIMESTAMPS, "Time &stamps", 8, 327, 60, 12, S::AutoCheckBox | S::TabStop},
    {K::PushButton, IDC_BACKUP_MENU, "&Backup", 70, 326, 52, 14, kButton},
    {K::ProgressBar, IDC_PROGRESS, "", 126, 327, 96, 12, 0},
    {K::Label, IDC_TIME_LEFT, "", 226, 329, 80, 10, kLabel},
    {K::PushButton, IDC_CANCEL, "Ca&ncel", 310, 326, 48, 14, kButton},
};

constexpr int kTabOrder[] = {
    IDC_PORT,
    IDC_BAUD,
    IDC_OPEN,
    IDC_CLOSE,
    IDC_RECONNECT,
    IDC_GET_STATUS,
    IDC_GET_DUP_FLAG,
    IDC_SET_DUP_FLAG,
    IDC_RESET,
    IDC_VERIFY,
    IDC_SNAP_UPLOAD,
    IDC_NAME,
    IDC_ADMIN,
    IDC_TIMEOUT,
    IDC_ENROLL1,
    IDC_FIVE_DIRECTIONS,
    IDC_LIST_ALL,
    IDC_DEL_ALL,
    IDC_DEL_ID,
    IDC_USER_ID,
    IDC_GET_INFO,
    IDC_TEMPLATE_ID,
    IDC_TEMPLATE_DOWNLOAD,
    IDC_TEMPLATE_UPLOAD,
    IDC_LOG_TABS,
    IDC_LOG,
    IDC_USERS,
    IDC_VIDEO,
    IDC_CHECK_WITH_VERIFY,
    IDC_NEXT_PERSON,
    IDC_TIMESTAMPS,
    IDC_BACKUP_MENU,
    IDC_CANCEL,
};

// Win32 MulDiv: the product over the divisor, rounded half away from zero.
int MulDiv(int number, int numerator, int denominator) {
  const long long product = static_cast<long long>(number) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

std::span<const ControlSpec> DialogControls() { return kControls; }
std::span<const ControlSpec> StripControls() { return kStrip; }
std::span<const int> TabOrder() { return kTabOrder; }

QFont DialogFont() {
  QFont font = QFontDatabase::hasFamily(QString::fromLatin1(kDialogFontFamily))
                   ? QFont(QString::fromLatin1(kDialogFontFamily))
                   : QApplication::font();
  font.setPointSize(kDialogFontPoints);
  font.setBold(false);
  font.setItalic(false);
  return font;
}

DialogUnits DialogUnits::FromFont(const QFont& font) {
  // Measured once for a font: the dialog asks for every control it places, and shaping the
  // letters each time cost the start-up a twentieth of its time.
  thread_local QString lastKey;
  thread_local DialogUnits last(0, 0);
  const QString key = font.key();
  if (key == lastKey && last.BaseX() > 0) return last;
  const QFontMetrics metrics(font);
  // The average width of the 52 letters, rounded the way the dialog manager rounds it.
  const int sampleWidth = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  last = DialogUnits((sampleWidth / 26 + 1) / 2, metrics.height());
  lastKey = key;
  return last;
}

int DialogUnits::ToPixelsX(int dluX) const { return MulDiv(dluX, m_baseX, 4); }
int DialogUnits::ToPixelsY(int dluY) const { return MulDiv(dluY, m_baseY, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  return QRect(ToPixelsX(x), ToPixelsY(y), ToPixelsX(width), ToPixelsY(height));
}

QRect DialogUnits::ToPixels(const ControlSpec& row) const {
  return ToPixels(row.x, row.y, row.width, row.height);
}

}  // namespace orlin::console
