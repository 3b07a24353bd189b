#include "http_overrides.h"
#include "my_app.h"
#include "screens.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Every client of the program comes from this factory; install it before any exists.
    MyHttpOverrides::install();
    MyApp::setupApplication(app);
    registerAllScreens();

    MyApp root;
    // The window is set up as soon as the event loop runs; nothing waits for it.
    QTimer::singleShot(0, &root, [&root] { root.setUpWindow(); });
    return app.exec();
}
