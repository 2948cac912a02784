#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace hm {

class TAsker;
struct TImportShared;

// "Import CSV logs": files the user chose are filed under the daily logs of the log folder. The
// import runs on a thread of its own; the window shows its progress text and both bars, asks its
// question about older layouts, and can cancel it (what was written stays).
class TImportWindow : public QDialog
{
    Q_OBJECT

public:
    TImportWindow(std::vector<std::string> files, std::string logFolder, TAsker& asker, QWidget* parent = nullptr);
    // Cancels an import still running and waits for it (it stops between lines).
    ~TImportWindow() override;

    void Start();
    void Cancel();
    bool Running() const;
    bool Finished() const { return m_finished; }
    QString Memo() const;

private:
    void Poll();

    const std::vector<std::string> m_files;
    const std::string m_logFolder;
    TAsker& m_asker;
    std::shared_ptr<TImportShared> m_shared;
    bool m_started = false;
    bool m_finished = false;

    QPlainTextEdit* memoProgress = nullptr;
    QProgressBar* barOverall = nullptr;
    QProgressBar* barTask = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* m_poll = nullptr;
};

} // namespace hm
