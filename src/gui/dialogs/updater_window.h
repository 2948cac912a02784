#pragma once

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace hm {

class TBoincVersions;
class THMConfig;
class TPlainGridLayout;

// "Boinc Versions": the client versions the version service knows, grouped by family, with their
// download addresses, the time of the next fetch and a fetch on request; and the service's
// settings (sources, interval, automatic fetching, HTTP proxy, the family that marks old clients
// in the hosts view), which reach the service at once. The opener saves them when it closes.
class TUpdaterWindow : public QDialog
{
    Q_OBJECT

public:
    TUpdaterWindow(TBoincVersions& versions, THMConfig& config, QWidget* parent = nullptr);
    // Keeps the position, the size and the grid's layout.
    ~TUpdaterWindow() override;

    // One turn of the 100 ms timer (tests call it).
    void Tick();
    QString NextUpdateLabel() const;

private:
    void BuildVersionsTab(QWidget& page);
    void BuildSetupTab(QWidget& page);
    void Fill();
    void Apply();
    void BuildGrid();
    void BuildPlatforms();
    void ShowInfo(const QTreeWidgetItem* item);
    void Download(const QTreeWidgetItem* item);
    void CopyUrl(const QTreeWidgetItem* item);
    void EditSites(int change);

    TBoincVersions& m_versions;
    THMConfig& m_config;
    double m_shownTime = 0;

    QTabWidget* m_tabs = nullptr;
    QTreeWidget* vtVersions = nullptr;
    QPushButton* btnUpdate = nullptr;
    QLabel* lblNextUpdate = nullptr;
    QListWidget* listUrls = nullptr;
    QLineEdit* editSite = nullptr;
    QSpinBox* editInterval = nullptr;
    QCheckBox* checkNoUpdate = nullptr;
    QCheckBox* checkUseProxy = nullptr;
    QLineEdit* editHttpProxy = nullptr;
    QComboBox* comboPrefCheck = nullptr;
    QListWidget* listPrefCheck = nullptr;
    QLabel* lblInfo = nullptr;
    QTimer* m_timer = nullptr;
    std::unique_ptr<TPlainGridLayout> m_layout;
};

} // namespace hm
