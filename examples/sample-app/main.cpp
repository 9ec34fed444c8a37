// Orveld Sample: how an application embeds the update component.
//
//   orveld-sample              the window; it looks for updates a moment after start
//   orveld-sample --register   records this copy in the Global Catalog and ends
//                              (what a setup runs after installing)
//
// The component lives as long as the main window. It registers the application
// in the per-user Global Catalog, so the Quorvanes Manager console can check and
// update it too, and it checks by itself once shortly after start-up.

#include "MyWebUpdate.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

namespace {

// The application's identity in the catalog: fixed, one per product, never reused.
constexpr char kSampleGuid[] = "{5E2A7C14-93B0-4F6D-A1C8-0D3E6B9F2741}";

// The update dialogs show the application's icon. A real application loads its
// own from its resources; the sample paints a simple one.
QIcon sampleIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2e, 0x7d, 0x32));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(40);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("S"));
    return QIcon(pixmap);
}

class SampleWindow : public QMainWindow {
public:
    SampleWindow() {
        // Settings of an application's main window: they are applied first, then
        // Loaded() puts them into effect.
        m_update = new orveld::TMyWebUpdate(this);
        // The maker's downloads folder (ending with "/"); the sample takes the
        // one the demonstration (or a test) names. Left empty, a check fails at
        // once with "No update site is set (UpdatesRoot).".
        if (const char* root = std::getenv("ORVELD_UPDATES_ROOT"); root && *root)
            m_update->SetUpdatesRoot(root);
        m_update->SetIndexName("OrveldSample"); // OrveldSample.xml in the update folder
        m_update->SetSetupParams("--silent");
        m_update->SetAutoContinue(true); // an unattended confirmation accepts after 30 s
        m_update->SetAutoDelay(30000);
        m_update->SetUseGlobalCatalog(true);
        m_update->SetCheckGUID(kSampleGuid);
        // Once, a second after start-up, and quietly: only an update found is shown.
        m_update->SetCheckMode(orveld::cmSilent);
        m_update->SetStartupCheck(true);
        // Just before the setup starts and this application ends: the setup
        // inherits the environment, and the sample's setup starts the new
        // version again when it finds this mark.
        m_update->OnRestartNeeded = [](QObject*, const std::string&, const std::string&, bool&) {
            qputenv("ORVELD_SAMPLE_RESTART", "1");
        };
        if (*SAMPLE_PUBLIC_KEY)
            m_update->SetPublicKey(SAMPLE_PUBLIC_KEY); // only indexes signed by the maker
        m_update->Loaded();

        const std::string version =
            orveld::TMyWebUpdate::GetVersionInfoString(orveld::OwnExecutablePath(), "FileVersion");
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        auto* title = new QLabel(QStringLiteral("<h2>Orveld Sample</h2>"), central);
        auto* versionLabel =
            new QLabel(QStringLiteral("Version %1").arg(QString::fromStdString(version)), central);
        auto* check = new QPushButton(QStringLiteral("Check for updates"), central);
        layout->addWidget(title);
        layout->addWidget(versionLabel);
        layout->addStretch();
        layout->addWidget(check);
        setCentralWidget(central);
        setWindowTitle(QStringLiteral("Orveld Sample %1").arg(QString::fromStdString(version)));
        resize(360, 200);

        // A normal run: progress window, the question with the release notes,
        // "no new version" or an error message.
        connect(check, &QPushButton::clicked, this, [this] {
            m_update->SetCheckMode(orveld::cmNormal);
            m_update->Execute();
            m_update->SetCheckMode(orveld::cmSilent);
        });
    }

private:
    orveld::TMyWebUpdate* m_update;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The title the catalog, the console and the update dialogs show.
    QApplication::setApplicationName(QStringLiteral("Orveld Sample"));
    QApplication::setWindowIcon(sampleIcon());

    SampleWindow window;
    if (argc > 1 && std::strcmp(argv[1], "--register") == 0)
        return 0; // the window's component has written the entry; ending writes it once more
    window.show();
    return QApplication::exec();
}
