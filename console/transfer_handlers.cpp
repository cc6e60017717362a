// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. Each runs on a worker of the exchange runner; its file
// dialog is asked on the dialog's thread before the chunks start, and the strip shows the bytes
// moved; the echo line names the file once it is chosen. Files are written whole or not at all (the
// operations' atomic files), so a cancelled transfer leaves an existing file as it was and no
// partial one.
#include <QDateTime>

#include <memory>
#include <string>

#include "command_echo.h"
#include "exchange_runner.h"
#include "guide_presenter.h"
#include "orlin_dlg.h"
#include "prompt.h"
#include "resource.h"
#include "transfers.h"

namespace ops = orlin::ops;

namespace {

// The operator's prompt with a file name to suggest for the save dialog that says what is in it
// (the template's ID, the picture's time) instead of the same name for every file.
class SuggestingPrompt : public ops::Prompt {
 public:
  SuggestingPrompt(ops::Prompt& prompt, std::wstring name)
      : m_prompt(prompt), m_name(std::move(name)) {}
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override {
    return m_prompt.AskYesNo(caption, text);
  }
  std::optional<std::filesystem::path> ChooseSaveFile(const ops::FileChoice& choice) override {
    ops::FileChoice named = choice;
    named.defaultFileName = m_name;
    return m_prompt.ChooseSaveFile(named);
  }
  std::optional<std::filesystem::path> ChooseOpenFile(const ops::FileChoice& choice) override {
    return m_prompt.ChooseOpenFile(choice);
  }
  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override {
    return m_prompt.ChooseFolder(caption);
  }

 private:
  ops::Prompt& m_prompt;
  std::wstring m_name;
};

}  // namespace

void COrlinDlg::OnSnapUpload() {
  m_guide->clear();
  auto path = std::make_shared<std::filesystem::path>();
  // The time the command was given: snapshot-20270102-013512.jpg.
  const std::wstring name = QDateTime::currentDateTime()
                                .toString(QStringLiteral("'snapshot-'yyyyMMdd-HHmmss'.jpg'"))
                                .toStdWString();
  m_runner->start(
      [path, name](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
        SuggestingPrompt named(prompt, name);
        const ops::FileResult r = ops::SnapUpload(named, log, progress);
        if (r.Ok()) *path = r.path;
        return r.code;
      },
      [this, path](int code, bool) {
        // The module's picture, as saved, in the picture area.
        if (code == 0 && !path->empty())
          m_guide->showSnapshot(QString::fromStdWString(path->wstring()));
        ShowGuideButtons();
      });
}

void COrlinDlg::OnTemplateUpload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    const std::wstring name = L"template-" + std::to_wstring(*id) + L".bin";
    m_runner->start([id = *id, name, pane = m_log.get()](ops::LogSink& log, ops::Prompt& prompt,
                                                         const ops::Progress& progress) {
      orlin::console::EchoingPrompt echoing(prompt, *pane, orlin::console::ChoiceWord::kTo);
      SuggestingPrompt named(echoing, name);
      return ops::TemplateUpload(id, named, log, progress).code;
    });
  }
}

void COrlinDlg::OnTemplateDownload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    m_runner->start([id = *id, pane = m_log.get()](ops::LogSink& log, ops::Prompt& prompt,
                                                   const ops::Progress& progress) {
      orlin::console::EchoingPrompt echoing(prompt, *pane, orlin::console::ChoiceWord::kFrom);
      return ops::TemplateDownload(id, echoing, log, progress).code;
    });
  }
}
