#include "http_overrides.h"
#include "log.h"
#include "mail/mailer.h"
#include "my_app.h"
#include "screens.h"
#include "statics.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every client of the program comes from this factory; install it before any exists.
    MyHttpOverrides::install();
    MyApp::setupApplication(app);

    // A login would send the password to this address: anything but https stops here.
    if (const QString problem = Statics::baseUrlProblem(); !problem.isEmpty()) {
        vura::log::line(QStringLiteral("Hata: ") + problem);
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("Veltra Vura Duvud"), problem);
        return 1;
    }

    registerAllScreens();

    MyApp root;
    // The window is set up as soon as the event loop runs; nothing waits for it.
    QTimer::singleShot(0, &root, [&root] { root.setUpWindow(); });
    const int rc = app.exec();
    // A verification e-mail still on its way gets a moment to finish, then is cancelled.
    vura::mail::finishPendingSends(std::chrono::seconds(2));
    return rc;
}
