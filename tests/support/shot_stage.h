#pragma once
// The common set-up of the screenshot tools (not tests): the application styled as the
// program styles it, a window of shotSize() (1920x1080 unless asked) holding a navigator, and the folder the PNG files
// go to (the first argument, default the current folder). Header-only: only the tools that
// link vura_ui include it.
#include "app/my_app.h"
#include "widgets/navigator.h"
#include "shot_size.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTest>

class ShotStage {
public:
    ShotStage(int& argc, char** argv, int settleMs) : app(argc, argv), m_settleMs(settleMs)
    {
        MyApp::setupApplication(app);
        out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
        QDir().mkpath(out);
        nav = new Navigator(&window);
        window.setCentralWidget(nav);
        window.resize(shotSize());
    }

    // Lets the window settle, then writes it to <out>/<name>.png.
    void shot(const QString& name)
    {
        QTest::qWait(m_settleMs);
        window.grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    QApplication app;
    QString out;
    QMainWindow window;
    Navigator* nav = nullptr;

private:
    int m_settleMs;
};
