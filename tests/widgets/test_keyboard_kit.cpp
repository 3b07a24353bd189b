// The kit's keyboard pieces: the scanner burst, Enter on a focused button, the overlay
// dialog's default button and its guard against a click going through, the grid's keys.
#include "widgets/data_grid.h"
#include "widgets/enter_key.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window holding one screen on a navigator, with a push button, a tool button and a
// text field on it.
struct Stage {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    QWidget* screen = nullptr;
    QPushButton* button = nullptr;
    QToolButton* tool = nullptr;
    QLineEdit* field = nullptr;
    int buttonClicks = 0;
    int toolClicks = 0;

    Stage()
    {
        window->resize(800, 600);
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        l->addWidget(nav);
        screen = new QWidget;
        auto* v = new QVBoxLayout(screen);
        field = new QLineEdit(screen);
        field->setObjectName(QStringLiteral("field"));
        button = new QPushButton(QStringLiteral("SATIŞ YAP"), screen);
        button->setMinimumHeight(200);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        tool = new QToolButton(screen);
        tool->setFocusPolicy(Qt::StrongFocus);
        v->addWidget(field);
        v->addWidget(button);
        v->addWidget(tool);
        QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });
        QObject::connect(tool, &QToolButton::clicked, [this] { ++toolClicks; });
        nav->push(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

// Types as a scanner does: each key sent to the widget that has the focus.
void type(const QString& keys)
{
    for (const QChar c : keys) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

void enter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }

} // namespace

class KeyboardKitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { enter_key::install(); }
    void burstIsOneScanWhereverTheFocusIs_data();
    void burstIsOneScanWhereverTheFocusIs();
    void enterPressesTheFocusedButton();
    void confirmationOpensOnNo();
    void secondClickOfADoubleClickStaysOnTheDialog();
    void gridKeysActOnTheCurrentRow();
};

void KeyboardKitTest::burstIsOneScanWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");      // "button", "tool", "field", "barcodeField", "dialog"
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("gapMs");          // clock step between keys
    QTest::addColumn<QString>("scan");       // the code reported, or empty for none
    QTest::addColumn<int>("enterReached");   // clicks of the focused button by the Enter
    QTest::addColumn<QString>("fieldText");  // what the field holds afterwards
    QTest::newRow("on a button") << "button" << "8690526000015" << 5 << "8690526000015" << 0 << "";
    QTest::newRow("on a tool button") << "tool" << "8690526000015" << 5 << "8690526000015" << 0 << "";
    QTest::newRow("letters count") << "button" << "ABC12345" << 5 << "ABC12345" << 0 << "";
    QTest::newRow("typed slowly") << "button" << "8690526000015" << 400 << "" << 1 << "";
    QTest::newRow("too short") << "button" << "12" << 5 << "" << 1 << "";
    // A field that takes no barcode (a quantity) keeps what it held; typed slowly it is typing.
    QTest::newRow("in a quantity field") << "field" << "8690526000015" << 5 << "8690526000015" << 0 << "";
    QTest::newRow("quantity typed slowly") << "field" << "12" << 400 << "" << 0 << "12";
    QTest::newRow("in a barcode field") << "barcodeField" << "8690526000015" << 5 << "" << 0 << "8690526000015";
    // Held while the dialog is open, given once it has closed.
    QTest::newRow("in a dialog") << "dialog" << "8690526000015" << 5 << "8690526000015" << 0 << "";
}

void KeyboardKitTest::burstIsOneScanWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(QString, digits);
    QFETCH(int, gapMs);
    QFETCH(QString, scan);
    QFETCH(int, enterReached);
    QFETCH(QString, fieldText);
    Stage s;
    auto* burst = new ScanBurst(s.screen);
    static qint64 now;  // outlives this case: the clock is the application's
    now = 1000;
    ScanBurst::setClock([] { return now; });
    QSignalSpy scans(burst, &ScanBurst::scanned);
    s.field->setText(QStringLiteral("5"));
    if (focus == QLatin1String("button")) s.button->setFocus(Qt::TabFocusReason);
    if (focus == QLatin1String("tool")) s.tool->setFocus(Qt::TabFocusReason);
    if (focus == QLatin1String("field") || focus == QLatin1String("barcodeField")) {
        s.field->clear();
        if (focus == QLatin1String("barcodeField")) scan_burst::barkodAlani(s.field);
        s.field->setFocus(Qt::TabFocusReason);
    }
    QPointer<OverlayDialog> d;
    if (focus == QLatin1String("dialog")) {
        d = new OverlayDialog(s.screen, QStringLiteral("Adet Giriniz"));
        d->addButton(QStringLiteral("UYGULA"), QStringLiteral("uygula"));
        d->open();
    }
    for (const QChar c : digits) {
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        now += gapMs;
    }
    enter();
    if (d) {
        QCOMPARE(scans.size(), 0);
        QVERIFY(d->isOpen());
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("bekleyenTaramaNotu"))->text(), scan_burst::kBekliyor + "1");
        d->closeDialog();
        QVERIFY(QTest::qWaitFor([&] { return scans.size() > 0; }, 5000));
    }
    if (scan.isEmpty()) {
        QCOMPARE(scans.size(), 0);
    } else {
        QCOMPARE(scans.size(), 1);
        QCOMPARE(scans.at(0).at(0).toString(), scan);
    }
    QCOMPARE(s.buttonClicks + s.toolClicks, enterReached);
    if (focus.contains(QLatin1String("ield"))) QCOMPARE(s.field->text(), fieldText);
    ScanBurst::setClock({});
}

void KeyboardKitTest::enterPressesTheFocusedButton()
{
    Stage s;
    s.button->setFocus(Qt::TabFocusReason);
    enter();
    QCOMPARE(s.buttonClicks, 1);
    s.tool->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s.tool, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(s.toolClicks, 1);
    // A disabled button stays unpressed.
    s.button->setFocus(Qt::TabFocusReason);
    s.button->setEnabled(false);
    enter();
    QCOMPARE(s.buttonClicks, 1);
}

void KeyboardKitTest::confirmationOpensOnNo()
{
    Stage s;
    // Opened by a mouse press: nothing inside had the focus before.
    QTest::mouseClick(s.button, Qt::LeftButton);
    bool done = false, answer = true;
    auto ask = [&]() -> QCoro::Task<void> {
        answer = co_await dialogs::confirm(s.screen, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
        done = true;
    };
    auto task = ask();
    OverlayDialog* d = OverlayDialog::topmost(s.screen);
    QVERIFY(d);
    QCOMPARE(QApplication::focusWidget(), d->findChild<QPushButton*>(QStringLiteral("dialogNo")));
    enter();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    QCOMPARE(answer, false);
}

void KeyboardKitTest::secondClickOfADoubleClickStaysOnTheDialog()
{
    Stage s;
    // The dialog's "EVET" lies over the screen's big button.
    auto* d = new OverlayDialog(s.screen, QStringLiteral("Satış?"), false);
    QPushButton* yes = d->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"));
    QObject::connect(yes, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->open();
    const QPoint spot = yes->mapTo(s.window.get(), yes->rect().center());
    QVERIFY(s.button->geometry().contains(s.button->parentWidget()->mapFrom(s.window.get(), spot)));
    QSignalSpy closed(d, &OverlayDialog::closed);
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, spot);
    QCOMPARE(closed.size(), 1);
    // The second click of the double click, at once on the same spot: it goes nowhere.
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, spot);
    QCOMPARE(s.buttonClicks, 0);
    // A click somewhere else is a new click.
    const QPoint other = s.button->mapTo(s.window.get(), QPoint(10, 10));
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, other);
    QCOMPARE(s.buttonClicks, 1);
    // Once the double-click interval is over the spot takes clicks again.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, spot);
    QCOMPARE(s.buttonClicks, 2);
}

void KeyboardKitTest::gridKeysActOnTheCurrentRow()
{
    Stage s;
    auto* grid = new DataGrid(s.screen);
    s.screen->layout()->addWidget(grid);
    grid->setColumns({{QStringLiteral("adi"), QStringLiteral("Ürün")}});
    auto rows = [](int n) {
        QList<QList<QVariant>> r;
        for (int i = 0; i < n; ++i) r << QList<QVariant>{QStringLiteral("Ürün %1").arg(i)};
        return std::make_shared<ListRowSource>(QStringList{QStringLiteral("adi")}, r);
    };
    grid->setSource(rows(3));
    grid->setRowActions({}, {{QStringLiteral("arttir"), QStringLiteral("+")}, {QStringLiteral("sil"), QStringLiteral("Sil")}});
    grid->setRowKeys({{Qt::Key_Plus, QStringLiteral("arttir")}, {Qt::Key_Delete, QStringLiteral("sil")}});
    QSignalSpy actions(grid, &DataGrid::rowActionTriggered);
    grid->view()->setFocus(Qt::TabFocusReason);
    // The focus arriving shows a current row.
    QCOMPARE(grid->currentRow(), 0);
    QTest::keyClick(grid->view(), Qt::Key_Down);
    QTest::keyClick(grid->view(), Qt::Key_Plus);
    QTest::keyClick(grid->view(), Qt::Key_Delete);
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0), (QList<QVariant>{QStringLiteral("arttir"), 1}));
    QCOMPARE(actions.at(1), (QList<QVariant>{QStringLiteral("sil"), 1}));
    // A new source keeps the row, clamped to the rows there are (a deleted last line).
    QTest::keyClick(grid->view(), Qt::Key_Down);
    grid->setSource(rows(2));
    QCOMPARE(grid->currentRow(), 1);
    // The context-menu key and Shift+F10 open the row's actions.
    for (const auto& [key, mods] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, std::pair{Qt::Key_F10, Qt::ShiftModifier}}) {
        // The offscreen platform leaves no window active after a pop-up menu: give the
        // activation back as a desktop does.
        s.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
        grid->view()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(grid->view(), key, mods);
        QMenu* menu = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            menu = grid->findChild<QMenu*>(QStringLiteral("rowActionMenu"));
            return menu && menu->isVisible();
        }, 3000));
        menu->close();
        QVERIFY(QTest::qWaitFor([&] { return !grid->findChild<QMenu*>(QStringLiteral("rowActionMenu")); }, 3000));
    }
}

QTEST_MAIN(KeyboardKitTest)
#include "test_keyboard_kit.moc"
