#pragma once
#include <QMainWindow>
#include <functional>

class QApplication;
class Navigator;

// The application root: the one window, its theme and locale, and the navigation
// stack whose first screen is the login screen.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    // Process-wide set-up: title, seed-colour palette, Turkish locale and Qt's own
    // Turkish/English texts for standard controls. Call once after QApplication exists.
    static void setupApplication(QApplication& app);

    // The first screen; replaced by tests. Default: the login screen.
    static std::function<QWidget*()>& homeFactory();

    explicit MyApp(QWidget* parent = nullptr);
    Navigator* navigator() const { return m_navigator; }

    // Bounds 0,0,1920x1080, then maximised, shown, focused; resizable; closing ends
    // the program at once.
    void setUpWindow();

private:
    Navigator* m_navigator;
};
