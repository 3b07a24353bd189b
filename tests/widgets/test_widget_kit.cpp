/*
 * Tests the widget kit's snackbars, overlay dialogs, confirmation and question bars, searchable
 * dropdown, navigator focus handling and title bar by building real, shown windows and driving
 * them with simulated clicks and keys. Most tests start from a fresh Window fixture (a navigator
 * holding one screen with a button), which is torn down when the test returns. CountingScreen is
 * pushed where a test must prove that keys, shortcuts and clicks never reach a screen under a
 * dialog. Coroutine dialogs are started as QCoro tasks, and their results are read by polling with
 * QTest::qWaitFor bounded by kBound.
 */
#include "widgets/confirmation_bar.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/title_bar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include "task_util.h"

#include <memory>
#include <optional>

namespace {

// Used as the timeout in milliseconds for every QTest::qWaitFor. A condition that never comes true
// makes qWaitFor return false, so the QVERIFY fails after eight seconds instead of hanging the
// run.
constexpr int kBound = 8000;  // upper bound of every wait; none is expected to take long

// A shown window holding a navigation stack with one screen that has a button.
struct Window {
    // Owned by unique_ptr, so the window and every widget parented into it are deleted when the
    // fixture leaves scope at the end of a test. This keeps leftover screens, dialogs or strips
    // from leaking into the next test.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    QWidget* screen = nullptr;
    QPushButton* inner = nullptr;

    Window()
    {
        window->resize(1000, 700);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        layout->addWidget(nav);
        // Made without a parent and handed to the navigator by push; tests reach it through this
        // pointer afterwards.
        screen = new QWidget;
        screen->setObjectName(QStringLiteral("screenA"));
        // A widget inside the screen rather than the screen itself. outsideTap opens a dialog from
        // it and checks that the dialog's host is still the screen.
        inner = new QPushButton(QStringLiteral("x"), screen);
        nav->push(screen);
        window->show();
        // Waits only until the window is exposed, so later geometry and clicks land on laid-out
        // widgets. Tests that need keyboard focus also call activateWindow and wait for the window
        // to become active.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
};

// Returns the dialog only when exactly one is open on the host. With none or several it returns
// nullptr, so a QVERIFY on the result also catches stray dialogs.
OverlayDialog* onlyDialog(QWidget* host)
{
    const auto list = OverlayDialog::openDialogs(host);
    return list.size() == 1 ? list.first() : nullptr;
}

// The point (4,4) is in the dialog's own coordinates, at its top-left corner. The tests treat that
// corner as scrim outside the card.
void tapOutside(OverlayDialog* dialog) { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4)); }

// A screen with a field, a button and a window-wide shortcut, counting every key press
// that reaches the screen itself (as a screen reading a scanner's keystrokes would).
class CountingScreen : public QWidget {
public:
    // Child widgets that own their key presses: text typed into the field is consumed there and
    // does not add to keys.
    QLineEdit* field = new QLineEdit(this);
    QPushButton* button = new QPushButton(QStringLiteral("SATIŞ YAP"), this);
    int clicks = 0;
    int shortcuts = 0;
    // Counts key presses that end in this widget's own keyPressEvent, whether it had the focus or
    // a child passed the key up.
    int keys = 0;

    CountingScreen()
    {
        setObjectName(QStringLiteral("countingScreen"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(field);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        // A QShortcut's default context is the whole window, so F5 fires wherever the focus is
        // while this screen is shown. dialogIsModal uses it to show that a dialog blocks window
        // shortcuts.
        auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
        QObject::connect(f5, &QShortcut::activated, this, [this] { ++shortcuts; });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        ++keys;
        // Accepting stops the key from going on to the navigator and the window, so each press is
        // counted once.
        e->accept();
    }
};

// Keys as the keyboard gives them: through the window, to whatever has the focus, with
// shortcuts looked up first.
void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Needs the window shown, because windowHandle() is only non-null once a native window exists.
    QTest::keyClick(window->windowHandle(), key, mods);
}

// True for the outer widget itself and for any descendant. It is false for a null widget, so
// having no focus at all counts as being outside.
bool inside(QWidget* outer, QWidget* w) { return w && (w == outer || outer->isAncestorOf(w)); }

} // namespace

// Each private slot runs as one test, and each _data slot supplies the rows that its same-named
// test runs once per row.
class WidgetKitTest : public QObject {
    Q_OBJECT
private slots:
    void snackbarsStackAndRemoveThemselves();
    void snackbarActionRunsOnceAndTakesNoFocus();
    void outsideTap_data();
    void outsideTap();
    void confirmResolvesFromButtons_data();
    void confirmResolvesFromButtons();
    void alertCompletesWhenItsHostCloses();
    void busyDialogCannotBeDismissed();
    void dialogIsModal_data();
    void dialogIsModal();
    void enterPressesTheFocusedDialogButton();
    void focusReturnsAfterPop();
    void dialogUnderPushedScreenReturnsAfterPop();
    void confirmationBarReplacesAndRemovesItself();
    void dropdownFiltersWithTurkishLetters_data();
    void dropdownFiltersWithTurkishLetters();
    void dropdownChoosingFromTypedFilter();
    void dropdownFilterWaitsForPauseInTyping();
    void dropdownNewItemsKeepWhatIsTyped();
    void questionBarAnswersOnceOrGoesAway();
    void titleBarBackClosesItsScreen();
};

void WidgetKitTest::snackbarsStackAndRemoveThemselves()
{
    Window w;
    // One message is shown from the inner button and one from the screen, and visibleTexts on the
    // screen reports both in the order they were shown.
    snackbar::show(w.inner, QStringLiteral("Sipariş Miktarı Kaydedildi"), snackbar::Kind::Green, 1);
    snackbar::show(w.screen, QStringLiteral("Ürün Bulunamadı!"), snackbar::Kind::Red, 2);
    QCOMPARE(snackbar::visibleTexts(w.screen),
             (QStringList{QStringLiteral("Sipariş Miktarı Kaydedildi"), QStringLiteral("Ürün Bulunamadı!")}));

    // Both strips live in the window (not the screen) and the newer one sits below the older.
    const auto strips = w.window->findChildren<QLabel*>(QStringLiteral("snackbar"));
    QCOMPARE(strips.size(), 2);
    // The strict less-than means the strips do not overlap. The newer one, found second, sits
    // fully below the older one.
    QVERIFY(strips[0]->geometry().bottom() < strips[1]->geometry().top());
    QVERIFY(strips[1]->geometry().bottom() <= w.window->height());
    QCOMPARE(strips[1]->property("kind").toString(), QStringLiteral("red"));

    // Two separate waits: the text leaving visibleTexts first, then the QLabel objects themselves
    // being destroyed.
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(w.screen).isEmpty(); }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return w.window->findChildren<QLabel*>(QStringLiteral("snackbar")).isEmpty(); }, kBound));
}

// A red message with a button: pressing it takes the message away and runs the action once;
// the button never takes the keyboard from the field that has it.
void WidgetKitTest::snackbarActionRunsOnceAndTakesNoFocus()
{
    Window w;
    auto* field = new QLineEdit(w.screen);
    field->show();
    field->setFocus();
    // Focus only becomes real once the window is active, so the test polls instead of checking
    // right after setFocus.
    QVERIFY(QTest::qWaitFor([&] { return field->hasFocus(); }, kBound));
    int kez = 0;
    QPushButton* b = snackbar::redWithAction(w.screen, QStringLiteral("Yazıcı yanıt vermiyor: fiş yazdırılamadı"),
                                             QStringLiteral("TEKRAR YAZDIR"), QStringLiteral("tekrarYazdirButton"), [&] { ++kez; });
    QVERIFY(b && b->isVisible());
    QCOMPARE(b->objectName(), QStringLiteral("tekrarYazdirButton"));
    // NoFocus is what lets the click at 527 leave the keyboard with the field, as checked at 530.
    QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    QCOMPARE(snackbar::visibleTexts(w.screen), QStringList{QStringLiteral("Yazıcı yanıt vermiyor: fiş yazdırılamadı")});
    // The button lies inside its strip, clear of the text's right padding.
    auto* strip = qobject_cast<QLabel*>(b->parentWidget());
    QVERIFY(strip && strip->rect().contains(b->geometry()));
    QTest::mouseClick(b, Qt::LeftButton);
    // A second click straight after the first must not run the action again; kez must stay at 1.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(kez, 1);
    QVERIFY(field->hasFocus());
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(w.screen).isEmpty(); }, kBound));
}

void WidgetKitTest::outsideTap_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("closes on outside tap") << true;
    QTest::newRow("stays open") << false;
}

void WidgetKitTest::outsideTap()
{
    QFETCH(bool, dismissible);
    Window w;
    auto* dialog = new OverlayDialog(w.inner, QStringLiteral("YAPIM AŞAMASINDA!!!"), dismissible);
    QSignalSpy closed(dialog, &OverlayDialog::closed);
    dialog->open();
    // Opened from a button, the dialog covers the whole screen.
    QCOMPARE(dialog->host(), w.screen);
    QCOMPARE(dialog->geometry(), w.screen->rect());

    // A tap on the card itself never closes it.
    QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(dialog->isOpen());

    // The QPointer becomes null once the dialog object is destroyed. Destruction may come after
    // the click returns, hence the wait at 560.
    QPointer<OverlayDialog> guard(dialog);
    tapOutside(dialog);
    QCOMPARE(closed.count(), dismissible ? 1 : 0);
    QCOMPARE(OverlayDialog::openDialogs(w.screen).isEmpty(), dismissible);
    if (dismissible) QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kBound));

    // Escape behaves like the outside tap (the back key).
    if (!dismissible) {
        // Sent straight to the dialog; a non-dismissible dialog must stay open, as after the
        // outside tap.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isOpen());
    }
}

void WidgetKitTest::confirmResolvesFromButtons_data()
{
    QTest::addColumn<QString>("button");  // empty: tap outside
    QTest::addColumn<bool>("expected");
    QTest::newRow("EVET") << QStringLiteral("dialogYes") << true;
    QTest::newRow("HAYIR") << QStringLiteral("dialogNo") << false;
    QTest::newRow("outside") << QString() << false;
}

void WidgetKitTest::confirmResolvesFromButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, expected);
    Window w;
    // An optional tells "not answered yet" apart from a false answer.
    std::optional<bool> answer;
    auto run = [&]() -> QCoro::Task<void> {
        answer = co_await dialogs::confirm(w.screen, QStringLiteral("SİLMEK İSTEDİĞİNİZE EMİN MİSİNİZ?"));
    };
    // Kept in a variable so the task outlives this line. QCoro tasks start eagerly, so the dialog
    // already exists when onlyDialog looks for it.
    auto task = run();

    OverlayDialog* dialog = onlyDialog(w.screen);
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("SİLMEK İSTEDİĞİNİZE EMİN MİSİNİZ?"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("dialogYes"))->text(), QStringLiteral("EVET"));
    QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("dialogNo"))->text(), QStringLiteral("HAYIR"));
    // No answer may exist before any input has reached the dialog.
    QVERIFY(!answer);

    // The empty row taps the scrim instead, and the data table expects that to answer false.
    if (button.isEmpty()) tapOutside(dialog);
    else QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, kBound));
    QCOMPARE(*answer, expected);
    QVERIFY(OverlayDialog::openDialogs(w.screen).isEmpty());
}

void WidgetKitTest::alertCompletesWhenItsHostCloses()
{
    // The awaiting code must not be stranded when the screen goes away with its dialog.
    Window w;
    // A second screen is pushed so the alert's host can be popped away while the coroutine still
    // waits on it.
    auto* second = new QWidget;
    w.nav->push(second);
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await dialogs::alert(second, QStringLiteral("KAYIT İŞLEMİ BAŞARILI"));
        done = true;
    };
    auto task = run();
    QVERIFY(onlyDialog(second)->findChild<QPushButton*>(QStringLiteral("dialogOk")));
    // Popping removes the host together with its dialog; the wait below passes only if the
    // awaiting coroutine resumes anyway.
    w.nav->pop();
    QVERIFY(QTest::qWaitFor([&] { return done; }, kBound));
}

void WidgetKitTest::busyDialogCannotBeDismissed()
{
    Window w;
    QPointer<OverlayDialog> busy = dialogs::showBusy(w.screen, QStringLiteral("Giriş Yapılıyor"));
    QVERIFY(busy);
    QCOMPARE(busy->objectName(), QStringLiteral("busyDialog"));
    QVERIFY(busy->findChild<QWidget*>(QStringLiteral("busySpinner")));
    QCOMPARE(busy->findChild<QLabel*>(QStringLiteral("dialogText"))->text(), QStringLiteral("Giriş Yapılıyor"));
    // Neither the outside tap nor Escape may close a busy dialog; only closeDialog at 631 does.
    tapOutside(busy);
    QTest::keyClick(busy, Qt::Key_Escape);
    QVERIFY(busy->isOpen());
    busy->closeDialog();
    // Hidden at once by closeDialog, while the object itself is only destroyed later (633).
    QVERIFY(!busy->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return busy.isNull(); }, kBound));
}

void WidgetKitTest::dialogIsModal_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("dialog with buttons") << false;
    QTest::newRow("busy dialog") << true;
}

// While a dialog is up, neither keys, shortcuts, focus changes nor clicks reach the screen
// beneath; Tab cycles inside the dialog; closing it gives the focus back.
void WidgetKitTest::dialogIsModal()
{
    QFETCH(bool, busy);
    Window w;
    auto* screen = new CountingScreen;
    w.nav->push(screen);
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    screen->field->setFocus();
    // With a null widget QTest sends the keys to the application's focus widget. This sets the
    // "ab" baseline that the dialog must protect.
    QTest::keyClicks(nullptr, QStringLiteral("ab"));
    QCOMPARE(screen->field->text(), QStringLiteral("ab"));

    OverlayDialog* dialog = nullptr;
    QList<QWidget*> buttons;
    if (busy) {
        dialog = dialogs::showBusy(screen, QStringLiteral("Giriş Yapılıyor"));
    } else {
        dialog = new OverlayDialog(screen, QStringLiteral("EPOSTANIZA KOD GÖNDERİLDİ"), false);
        buttons << dialog->addButton(QStringLiteral("KODU GİR"), QStringLiteral("a"))
                << dialog->addButton(QStringLiteral("İPTAL"), QStringLiteral("b"));
        dialog->open();
    }
    QPointer<OverlayDialog> guard(dialog);
    // Opening either kind of dialog must pull the focus into it.
    QVERIFY(inside(dialog, QApplication::focusWidget()));

    // Tab and Shift+Tab stay inside, visiting exactly the dialog's buttons.
    QSet<QWidget*> visited;
    // Seven presses: four Tabs, then three Shift+Tabs. With two buttons, four Tabs wrap round
    // twice, so any escape from the dialog would be caught.
    for (int i = 0; i < 7; ++i) {
        press(w.window.get(), i < 4 ? Qt::Key_Tab : Qt::Key_Backtab, i < 4 ? Qt::NoModifier : Qt::ShiftModifier);
        QVERIFY2(inside(dialog, QApplication::focusWidget()), qPrintable(QApplication::focusWidget()
                                                                            ? QApplication::focusWidget()->objectName()
                                                                            : QStringLiteral("none")));
        visited << QApplication::focusWidget();
    }
    // A busy dialog has no buttons, so the focus stays on the dialog itself.
    if (busy) QCOMPARE(visited, QSet<QWidget*>{dialog});
    else QCOMPARE(visited, QSet<QWidget*>(buttons.begin(), buttons.end()));

    // Typing, Space, Enter and the screen's shortcut do nothing beneath.
    for (Qt::Key k : {Qt::Key_X, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_F5, Qt::Key_Escape})
        press(w.window.get(), k);
    // The keys above included Escape, so this run also shows that neither kind of dialog closes on
    // it (checked at 689).
    QCOMPARE(screen->field->text(), QStringLiteral("ab"));
    QCOMPARE(screen->clicks, 0);
    QCOMPARE(screen->shortcuts, 0);
    QCOMPARE(screen->keys, 0);
    QVERIFY(dialog->isOpen());

    // Focus handed to the screen by code is taken back; a click on its button hits the scrim.
    screen->field->setFocus();
    // Focus given to the screen's field by code is taken back into the dialog straight away.
    QVERIFY(inside(dialog, QApplication::focusWidget()));
    // The button's centre is taken in the screen's coordinates and used as-is on the dialog laid
    // over the screen, so the click lands on the scrim above the button.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, screen->button->geometry().center());
    QCOMPARE(screen->clicks, 0);

    dialog->closeDialog();
    // Closing gives the focus back to the field that held it before the dialog opened.
    QCOMPARE(QApplication::focusWidget(), screen->field);
    QTest::keyClicks(nullptr, QStringLiteral("c"));
    QCOMPARE(screen->field->text(), QStringLiteral("abc"));
    // After closing, the window shortcut reaches the screen again: exactly one activation.
    press(w.window.get(), Qt::Key_F5);
    QCOMPARE(screen->shortcuts, 1);
    QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, kBound));
}

// Enter, like Space, presses the focused button of a dialog: "TAMAM" closes an alert, and
// on a question it answers what has the focus ("HAYIR" first, "EVET" after a Tab).
void WidgetKitTest::enterPressesTheFocusedDialogButton()
{
    Window w;
    auto* screen = new CountingScreen;
    w.nav->push(screen);
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));

    bool closed = false;
    auto alert = [&]() -> QCoro::Task<void> {
        co_await dialogs::alert(screen, QStringLiteral("SATIŞ BAŞARILI!"));
        closed = true;
    };
    vura::spawn(alert());
    // The alert must open with its OK button focused, so Return at 723 presses it.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("dialogOk"));
    press(w.window.get(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return closed; }, kBound));

    // First pass: Enter on the default HAYIR gives false. Second pass: one Tab moves to EVET, and
    // Enter gives true. Either way the answer equals toYes.
    for (bool toYes : {false, true}) {
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<void> { answer = co_await dialogs::confirm(screen, QStringLiteral("Emin misiniz?")); };
        vura::spawn(ask());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("dialogNo"));
        if (toYes) press(w.window.get(), Qt::Key_Tab);
        // Key_Enter here, against Key_Return at 723, so both Enter keys are covered.
        press(w.window.get(), Qt::Key_Enter);
        QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, kBound));
        QCOMPARE(*answer, toYes);
    }
    QCOMPARE(screen->keys, 0);  // nothing reached the screen beneath
}

// A screen pushed over another and popped again leaves the user where they were.
void WidgetKitTest::focusReturnsAfterPop()
{
    Window w;
    auto* screen = new CountingScreen;
    w.nav->push(screen);
    w.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
    screen->field->setFocus();
    // A screen pushed with no focus set must receive the focus from the navigator.
    auto* above = new QLineEdit;
    w.nav->push(above);
    QCOMPARE(QApplication::focusWidget(), above);
    w.nav->pop();
    // Popping must return the focus to the exact field that had it, not just to the screen.
    QCOMPARE(QApplication::focusWidget(), screen->field);
}

void WidgetKitTest::dialogUnderPushedScreenReturnsAfterPop()
{
    Window w;
    auto* choice = new OverlayDialog(w.inner, QStringLiteral("Fiyata Bak"));
    choice->setTransparentCard(true);
    auto* barkod = choice->addChoice(QIcon(), QStringLiteral("Barkod"), QStringLiteral("choiceBarkod"));
    // Clicking the choice pushes a new screen on top of the dialog's screen.
    QObject::connect(barkod, &QToolButton::clicked, w.nav, [&] { w.nav->push(new QLabel(QStringLiteral("FiyatBak"))); });
    choice->open();

    QTest::mouseClick(barkod, Qt::LeftButton);
    QCOMPARE(w.nav->depth(), 2);
    QVERIFY(!choice->isVisible());
    // Under the pushed screen the dialog is hidden but still counted as open; popping (769) must
    // show it again.
    QVERIFY(choice->isOpen());

    w.nav->pop();
    QCOMPARE(w.nav->depth(), 1);
    QVERIFY(choice->isVisible());
    // The dialog, built from the inner button, is still the only open dialog registered on the
    // screen.
    QCOMPARE(onlyDialog(w.screen), choice);
}

void WidgetKitTest::confirmationBarReplacesAndRemovesItself()
{
    Window w;
    confirmation_bar::show(w.screen, QStringLiteral("Ürün eklendi"));
    QPointer<QLabel> first = confirmation_bar::current(w.screen);
    QVERIFY(first);
    // The bar spans the window's full width and sits at its top edge.
    QCOMPARE(first->width(), w.window->width());
    QCOMPARE(first->geometry().top(), 0);

    // A second show replaces the first bar instead of stacking; the false third argument shows up
    // as the "success" property being false.
    confirmation_bar::show(w.screen, QStringLiteral("Stok yetersiz"), false);
    QLabel* second = confirmation_bar::current(w.screen);
    QVERIFY(second && second != first);
    QCOMPARE(second->text(), QStringLiteral("Stok yetersiz"));
    QCOMPARE(second->property("success").toBool(), false);
    // The replaced bar is destroyed, not merely hidden.
    QVERIFY(QTest::qWaitFor([&] { return first.isNull(); }, kBound));

    // The current bar goes away by itself once its time runs out.
    QVERIFY(QTest::qWaitFor([&] { return confirmation_bar::current(w.screen) == nullptr; }, kBound));
}

// The question bar: placed inset over the top, runs its action only on
// "Evet", and goes away unanswered without running it.
void WidgetKitTest::questionBarAnswersOnceOrGoesAway()
{
    Window w;
    w.window->show();
    int yes = 0;
    QWidget* bar = confirmation_bar::ask(w.screen, QStringLiteral("Silmek İstediğinize Emin Misiniz?"), [&] { ++yes; });
    QVERIFY(bar);
    // The bar is inset 16 on each side and 40 from the top. With the 1000-wide window its width is
    // 1000 - 32 = 968.
    QCOMPARE(bar->geometry(), QRect(16, 40, w.window->width() - 32, bar->height()));
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("confirmationYes")), Qt::LeftButton);
    QCOMPARE(yes, 1);
    // Answering "Evet" runs the action once and removes the question at once.
    QCOMPARE(confirmation_bar::currentQuestion(w.screen), nullptr);

    bar = confirmation_bar::ask(w.screen, QStringLiteral("Silmek İstediğinize Emin Misiniz?"), [&] { ++yes; });
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("confirmationNo")), Qt::LeftButton);
    // "Hayır" removes the question without running the action; yes is still 1 at 814.
    QCOMPARE(confirmation_bar::currentQuestion(w.screen), nullptr);

    QPointer<QWidget> left = confirmation_bar::ask(w.screen, QStringLiteral("Silmek?"), [&] { ++yes; });
    // A question left unanswered destroys itself, and 814 shows its action never ran.
    QVERIFY(QTest::qWaitFor([&] { return left.isNull(); }, kBound));
    QCOMPARE(yes, 1);
}

void WidgetKitTest::dropdownFiltersWithTurkishLetters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    const QString ispanak = QStringLiteral("ISPANAK"), isot = QStringLiteral("İSOT"),
                  tohum = QStringLiteral("ıspanak tohumu"), irmik = QStringLiteral("Irmik"),
                  inci = QStringLiteral("inci");
    // The results keep the order in which setEntries received the entries.
    QTest::newRow("empty shows all") << QString() << QStringList{ispanak, isot, tohum, irmik, inci};
    // Turkish casing pairs dotted i with İ and dotless ı with I, so "is" matches İSOT but neither
    // ISPANAK nor ıspanak.
    QTest::newRow("dotted small i") << QStringLiteral("is") << QStringList{isot};
    QTest::newRow("dotted capital İ") << QStringLiteral("İS") << QStringList{isot};
    QTest::newRow("dotless capital I") << QStringLiteral("IS") << QStringList{ispanak, tohum};
    QTest::newRow("dotless small ı") << QStringLiteral("ıs") << QStringList{ispanak, tohum};
    // The match may sit anywhere in the text, not only at its start.
    QTest::newRow("inside the text") << QStringLiteral("TOHUM") << QStringList{tohum};
    QTest::newRow("ır") << QStringLiteral("ır") << QStringList{irmik};
    QTest::newRow("no match") << QStringLiteral("xyz") << QStringList{};
}

void WidgetKitTest::dropdownFiltersWithTurkishLetters()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    // Built without a parent and never shown: filtering is checked apart from any window or
    // pop-up.
    SearchableDropdown dd;
    dd.setEntries({{QStringLiteral("ISPANAK"), 1}, {QStringLiteral("İSOT"), 2}, {QStringLiteral("ıspanak tohumu"), 3},
                   {QStringLiteral("Irmik"), 4}, {QStringLiteral("inci"), 5}});
    dd.setFilterText(typed);
    QCOMPARE(dd.filteredTexts(), expected);
}

void WidgetKitTest::dropdownChoosingFromTypedFilter()
{
    Window w;
    auto* dd = new SearchableDropdown(w.screen);
    dd->setGeometry(10, 10, 300, 36);
    dd->show();
    dd->setEntries({{QStringLiteral("Çay"), 10}, {QStringLiteral("Kahve"), 20}, {QStringLiteral("Kakao"), 30}});
    QVERIFY(!dd->selectedData().isValid());
    QSignalSpy chosen(dd, &SearchableDropdown::entryChosen);

    dd->lineEdit()->setFocus();
    QTest::keyClicks(dd->lineEdit(), QStringLiteral("ka"));
    QCOMPARE(dd->filteredTexts(), (QStringList{QStringLiteral("Kahve"), QStringLiteral("Kakao")}));
    QAbstractItemView* popup = nullptr;
    // The pop-up is a separate top-level widget, found by its object name and visibility.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("searchableDropdownPopup") && top->isVisible())
            popup = qobject_cast<QAbstractItemView*>(top);
    QVERIFY(popup);
    // Row 1 of the filtered list ("Kahve", "Kakao") is Kakao, not the third entry of the full
    // list.
    const QRect second = popup->visualRect(popup->model()->index(1, 0));
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, {}, second.center());

    QCOMPARE(chosen.count(), 1);
    // The signal carries the entry's data value (30), not its row number.
    QCOMPARE(chosen.first().first().toInt(), 30);
    QCOMPARE(dd->selectedData().toInt(), 30);
    QCOMPARE(dd->currentText(), QStringLiteral("Kakao"));
}

// New entries made ahead (a refreshed catalogue) arrive while the cashier types: the
// typed text and the caret stay, filtered over the new entries.
void WidgetKitTest::dropdownNewItemsKeepWhatIsTyped()
{
    Window w;
    auto* dd = new SearchableDropdown(w.screen);
    dd->setGeometry(10, 10, 300, 36);
    dd->show();
    dd->setEntries({{QStringLiteral("Çay"), 10}, {QStringLiteral("Kahve"), 20}});
    dd->lineEdit()->setFocus();
    QTest::keyClicks(dd->lineEdit(), QStringLiteral("ka"));
    QCOMPARE(dd->filteredTexts(), QStringList{QStringLiteral("Kahve")});
    dd->setItems(SearchableDropdown::makeItems(
        {{QStringLiteral("Kahve"), 20}, {QStringLiteral("Kakao"), 30}, {QStringLiteral("Su"), 40}}, {}));
    // Replacing the items keeps both the typed "ka" and the caret after its second letter.
    QCOMPARE(dd->lineEdit()->text(), QStringLiteral("ka"));
    QCOMPARE(dd->lineEdit()->cursorPosition(), 2);
    QCOMPARE(dd->filteredTexts(), (QStringList{QStringLiteral("Kahve"), QStringLiteral("Kakao")}));
    // The new list does not pick an entry by itself.
    QVERIFY(!dd->selectedData().isValid());
    // Typing another "k" makes the text "kak", which leaves only Kakao.
    QTest::keyClicks(dd->lineEdit(), QStringLiteral("k"));
    QCOMPARE(dd->filteredTexts(), QStringList{QStringLiteral("Kakao")});
}

// With a delay, typing filters only once the keys pause; choosing an entry before that
// cancels the pending filter, so no pop-up opens after a scanner's code and Enter.
void WidgetKitTest::dropdownFilterWaitsForPauseInTyping()
{
    Window w;
    auto* dd = new SearchableDropdown(w.screen);
    dd->setGeometry(10, 10, 300, 36);
    dd->show();
    dd->setFilterDelay(1000);
    dd->setEntries({{QStringLiteral("Çay"), 10}, {QStringLiteral("Kahve"), 20}, {QStringLiteral("Kakao"), 30}});
    auto popupShown = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("searchableDropdownPopup") && top->isVisible()) return true;
        return false;
    };

    dd->lineEdit()->setFocus();
    QTest::keyClicks(dd->lineEdit(), QStringLiteral("kah"));
    // No event loop has run since the keys: a one-second timer cannot have fired.
    QCOMPARE(dd->filteredTexts().size(), 3);
    QVERIFY(!popupShown());
    // The five-second bound is well past the delay, so the filter has time to run.
    QVERIFY(QTest::qWaitFor([&] { return dd->filteredTexts() == QStringList{QStringLiteral("Kahve")}; }, 5000));
    QVERIFY(popupShown());

    dd->clearSelection();
    QTest::keyClicks(dd->lineEdit(), QStringLiteral("ka"));
    // Choosing an entry while the filter timer is still pending must cancel that pending filter.
    dd->selectData(30);
    dd->clearSelection();  // what a screen does after taking a scanned code
    QTest::qWait(1300);    // longer than the delay: the cancelled filter must stay cancelled
    // All three entries remain, so the cancelled filter never ran.
    QCOMPARE(dd->filteredTexts().size(), 3);
}

// Back pops the screen holding the bar when it is on top and removes it from under a
// newer screen otherwise; the last screen stays. A screen may take over the back press.
void WidgetKitTest::titleBarBackClosesItsScreen()
{
    Window w;
    auto screenWithBar = [&](bool popsOnBack) {
        auto* screen = new QWidget;
        // The second argument true gives the bar a back button; the bar built with false at 961
        // has none.
        auto* bar = new TitleBar(QStringLiteral("Başlık"), true, screen);
        bar->setPopsOnBack(popsOnBack);
        w.nav->push(screen);
        return bar;
    };
    auto* bar = screenWithBar(true);
    QCOMPARE(bar->objectName(), QStringLiteral("titleBar"));
    QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("titleBarTitle"))->text(), QStringLiteral("Başlık"));
    QSignalSpy pressed(bar, &TitleBar::backPressed);
    QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("geriButton")), Qt::LeftButton);
    QCOMPARE(pressed.size(), 1);
    // Back on the top screen emits backPressed and pops that screen, leaving only the first
    // screen.
    QCOMPARE(w.nav->depth(), 1);

    // The bar's parent is the screen that holds it; the QPointer lets 950 check it after removal.
    QPointer<QWidget> under = screenWithBar(true)->parentWidget();
    w.nav->push(new QLabel(QStringLiteral("üstteki")));
    under->findChild<TitleBar*>()->backButton()->click();
    // The screen under the newer label is taken out of the stack, leaving the first screen and the
    // label.
    QCOMPARE(w.nav->depth(), 2);
    QVERIFY(w.nav->indexOf(under) < 0);

    auto* own = screenWithBar(false);
    QSignalSpy ownPressed(own, &TitleBar::backPressed);
    own->backButton()->click();
    QCOMPARE(ownPressed.size(), 1);
    // With popping turned off, back only emits the signal and the stack keeps all three screens.
    QCOMPARE(w.nav->depth(), 3);

    while (w.nav->depth() > 1) w.nav->pop();
    // Asking to pop the last remaining screen leaves it in place, so the depth stays 1.
    w.nav->popScreen(w.screen);
    QCOMPARE(w.nav->depth(), 1);
    auto* plain = new TitleBar(QStringLiteral("Ana"), false, w.screen);
    QVERIFY(!plain->backButton());
}

QTEST_MAIN(WidgetKitTest)
#include "test_widget_kit.moc"
