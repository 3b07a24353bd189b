#pragma once
#include <QMainWindow>
#include <QPointer>
#include <functional>

class QApplication;
class Navigator;

// The application root: the one window, its theme and locale, and the navigation
// stack whose first screen is the login screen.
//
// It is also the one place that handles an ended session for every screen: when the
// server answers 401 to a request of the current session (vura::api::SessionEvents), it
// pushes the login screen in its re-login form over whatever is showing. Screens need
// nothing of their own for it: their request fails as any failed request does, and they
// are found as they were once the same user has logged in again.
class MyApp : public QMainWindow {
    Q_OBJECT
public:
    // Process-wide set-up: title, seed-colour palette, Turkish locale and Qt's own
    // Turkish/English texts for standard controls. Call once after QApplication exists.
    static void setupApplication(QApplication& app);
    // The family the interface is set in (by setupApplication).
    static constexpr const char* kInterfaceFont = "DejaVu Sans";

    // The first screen; replaced by tests. Default: the login screen.
    static std::function<QWidget*()>& homeFactory();

    explicit MyApp(QWidget* parent = nullptr);
    Navigator* navigator() const { return m_navigator; }

    // Bounds 0,0,1920x1080 clamped to the screen's available area (window_bounds.h), then
    // maximised, shown, focused; resizable; closing ends the program at once.
    void setUpWindow();

    // The re-login form while it is showing (tests).
    QWidget* reLoginForm() const { return m_reLogin; }

private:
    void _oturumBitti(const QString& kullaniciAdi);

    Navigator* m_navigator;
    QPointer<QWidget> m_reLogin;
};
