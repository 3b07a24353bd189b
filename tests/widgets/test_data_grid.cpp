/*
 * Drives DataGrid inside a Navigator screen through a Stage fixture: a 900x600 window, three
 * columns with the third hidden, and two row actions on each side. The cases cover value
 * formatting, the hidden column and footer, reading only visible rows, swipe and right-click row
 * actions, taps, Tab focus, and edits reaching the source. Further cases cover per-row text colour
 * and report_title_dialog's handling of a title, the VAT flag, a double press and a failure.
 * CountingSource counts value() calls, GreySource greys row 1, and darkest measures how dark the
 * painted text is. Cases that capture the log reset its sink before checking.
 */
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/report_title_dialog.h"

#include "await.h"
#include "log.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>
#include <memory>

namespace {

// Upper bound, in milliseconds, for every qWaitFor in this file.
constexpr int kBound = 8000;

// Counts what the grid asks of it, to show that only visible rows are read.
class CountingSource : public GridRowSource {
public:
    explicit CountingSource(int rows) : m_rows(rows) {}
    QStringList cellNames() const override { return {QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("gizli")}; }
    int rowCount() const override { return m_rows; }
    // Every call is counted. Cell 0 is text, cell 1 is the row plus one half, and cell 2 is the
    // row itself, so row 1 gives "Ürün 1", 1.5 and 1.
    QVariant value(int row, int cell) const override
    {
        ++reads;
        if (cell == 0) return QStringLiteral("Ürün %1").arg(row);
        if (cell == 1) return double(row) + 0.5;
        return qint64(row);
    }
    // Mutable because value() is const but must still count its calls.
    mutable int reads = 0;

private:
    int m_rows;
};

// Each entry is a cell name, a header and optional flags. The tests below show gizli hidden and
// only miktar editable.
QList<grid::Column> columns()
{
    return {{QStringLiteral("adi"), QStringLiteral("Ürün")},
            {QStringLiteral("miktar"), QStringLiteral("Miktar"), true, true},
            {QStringLiteral("gizli"), QStringLiteral("Gizli"), false}};
}

// Builds a fresh window per test: a Navigator showing one screen whose grid reads the given
// source, with kampanya and normal revealed by a left-to-right drag and arttir and sil by a
// right-to-left one.
struct Stage {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    Navigator* nav = nullptr;
    QWidget* screen = nullptr;
    DataGrid* grid = nullptr;

    explicit Stage(std::shared_ptr<GridRowSource> source)
    {
        window->resize(900, 600);
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        l->addWidget(nav);
        screen = new QWidget;
        auto* v = new QVBoxLayout(screen);
        grid = new DataGrid;
        grid->setColumns(columns());
        grid->setSource(std::move(source));
        grid->setRowActions({{QStringLiteral("kampanya"), QStringLiteral("Kampanyalı Fiyat Uygula"), {}, Qt::darkGreen},
                             {QStringLiteral("normal"), QStringLiteral("Normal Fiyat \nUygula"), {}, Qt::red}},
                            {{QStringLiteral("arttir"), QStringLiteral("+1"), {}, Qt::darkGreen, Qt::white, 50},
                             {QStringLiteral("sil"), QStringLiteral("Sil"), {}, Qt::gray}});
        v->addWidget(grid);
        nav->push(screen);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    QPoint cellCentre(int row, int column) const
    {
        // The cell's centre in viewport coordinates, which is where mouse events are sent.
        return grid->view()->visualRect(grid->model()->index(row, column)).center();
    }
    QWidget* viewport() const { return grid->view()->viewport(); }

    void drag(int row, int dx)
    {
        // The press starts 100 px on the side opposite the drag, so an 80 px move stays over the
        // row. The 3 px vertical drift keeps the move a mostly horizontal swipe.
        const QPoint from = cellCentre(row, 0) + QPoint(dx > 0 ? -100 : 100, 0);
        QTest::mousePress(viewport(), Qt::LeftButton, {}, from);
        // The move event is built by hand so that it carries the held left button.
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, 3)), viewport()->mapToGlobal(QPointF(from + QPoint(dx, 3))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &move);
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, from + QPoint(dx, 3));
    }
};

} // namespace

class DataGridTest : public QObject {
    Q_OBJECT
private slots:
    void valueTextForms_data();
    void valueTextForms();
    void columnsHiddenFooterAndValues();
    void onlyVisibleRowsAreRead();
    void dragRevealsTheActionsOfThatSide_data();
    void dragRevealsTheActionsOfThatSide();
    void rightClickMenuOffersEveryAction();
    void tapReportsRowAndColumnButNotTheHeader();
    void tabLeavesTheGrid();
    void editableCellReachesTheSource();
    void greyedRowIsPaintedGrey();
    void reportTitleDialogPassesTitleAndVat_data();
    void reportTitleDialogPassesTitleAndVat();
    void reportTitleDialogKeepsStateAndIgnoresDoublePress();
    void reportTitleDialogLogsAFailedReport();
};

void DataGridTest::valueTextForms_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("text") << QVariant(QStringLiteral("Çay")) << QStringLiteral("Çay");
    QTest::newRow("integer") << QVariant(qint64(18)) << QStringLiteral("18");
    // A whole double keeps one decimal, "2.0", while an integer prints bare, "18".
    QTest::newRow("whole double") << QVariant(2.0) << QStringLiteral("2.0");
    QTest::newRow("fraction") << QVariant(12.5) << QStringLiteral("12.5");
    QTest::newRow("empty") << QVariant() << QString();
}

void DataGridTest::valueTextForms()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(grid::valueText(value), text);
}

void DataGridTest::columnsHiddenFooterAndValues()
{
    Stage s(std::make_shared<CountingSource>(3));
    QTableView* v = s.grid->view();
    QCOMPARE(s.grid->model()->columnCount(), 3);
    QVERIFY(!v->isColumnHidden(0));
    QVERIFY(v->isColumnHidden(2));
    QCOMPARE(s.grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Ürün"));
    // Row 1's miktar is 1 + 0.5 = 1.5.
    QCOMPARE(s.grid->model()->index(1, 1).data().toString(), QStringLiteral("1.5"));
    // The hidden cell is still in the rows (reports read it).
    QCOMPARE(s.grid->source()->rowValues(2).value(2).toLongLong(), 2);
    // The footer stays hidden until it is given text.
    QVERIFY(s.grid->footer()->isHidden());
    s.grid->setFooterText(QStringLiteral("Toplam Tutar: 0.00 TRY"));
    QVERIFY(s.grid->footer()->isVisible());
    QCOMPARE(s.grid->footer()->text(), QStringLiteral("Toplam Tutar: 0.00 TRY"));
    // A new source replaces the rows.
    s.grid->setSource(std::make_shared<ListRowSource>(QStringList{QStringLiteral("adi")},
                                                      QList<QList<QVariant>>{{QStringLiteral("Tek")}}));
    QCOMPARE(s.grid->model()->rowCount(), 1);
    // The new source has only the adi cell, so column 1 reads as empty text.
    QCOMPARE(s.grid->model()->index(0, 1).data().toString(), QString());
}

void DataGridTest::tabLeavesTheGrid()
{
    Stage s(std::make_shared<CountingSource>(3));
    // A button added after the grid in the screen's layout is the next focus stop.
    auto* after = new QPushButton(QStringLiteral("SATIŞ YAP"), s.screen);
    s.screen->layout()->addWidget(after);
    after->show();
    // The window must be active, or QApplication::focusWidget would not follow the key press.
    QVERIFY(QTest::qWaitForWindowActive(s.window.get()));
    QTableView* v = s.grid->view();
    v->setFocus();
    v->setCurrentIndex(s.grid->model()->index(0, 0));
    // Tab from a current cell must move focus out of the grid onto the button.
    QTest::keyClick(v, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), after);
}

void DataGridTest::onlyVisibleRowsAreRead()
{
    auto source = std::make_shared<CountingSource>(100000);
    Stage s(source);
    // Lets the first layout and paint pass run before reads are counted.
    QTest::qWait(50);
    // A 600 px window shows a dozen 50 px rows; reading all 100,000 would be millions.
    QVERIFY2(source->reads < 5000, qPrintable(QString::number(source->reads)));
    s.grid->view()->scrollToBottom();
    QTest::qWait(50);
    // A point near the bottom of the viewport must sit past row 99000, proving the scroll reached
    // the end.
    QVERIFY(s.grid->view()->indexAt(QPoint(5, s.viewport()->height() - 10)).row() > 99000);
    // Scrolling to the end adds only the reads of the rows newly shown, keeping the total under
    // 10000.
    QVERIFY2(source->reads < 10000, qPrintable(QString::number(source->reads)));
}

void DataGridTest::dragRevealsTheActionsOfThatSide_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("absent");
    QTest::newRow("left to right") << 80 << QStringLiteral("kampanya") << QStringLiteral("sil");
    QTest::newRow("right to left") << -80 << QStringLiteral("sil") << QStringLiteral("kampanya");
}

void DataGridTest::dragRevealsTheActionsOfThatSide()
{
    QFETCH(int, dx);
    QFETCH(QString, action);
    QFETCH(QString, absent);
    Stage s(std::make_shared<CountingSource>(5));
    QSignalSpy taps(s.grid, &DataGrid::cellTapped);
    QSignalSpy actions(s.grid, &DataGrid::rowActionTriggered);
    // Drags row 2 by dx: +80 reveals the left-side actions and −80 the right-side ones.
    s.drag(2, dx);
    QCOMPARE(s.grid->actionPanelRow(), 2);
    QCOMPARE(taps.count(), 0);  // a drag is no tap
    auto* panel = s.viewport()->findChild<QWidget*>(QStringLiteral("rowActionPanel"));
    QVERIFY(panel && panel->isVisible());
    QVERIFY(panel->width() <= 200);
    QVERIFY(!panel->findChild<QPushButton*>(absent));
    auto* b = panel->findChild<QPushButton*>(action);
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(actions.count(), 1);
    QCOMPARE(actions.at(0).at(0).toString(), action);
    QCOMPARE(actions.at(0).at(1).toInt(), 2);
    // Triggering an action closes the panel; −1 means no panel is open.
    QCOMPARE(s.grid->actionPanelRow(), -1);

    // A press elsewhere closes an open panel without tapping.
    s.grid->openActionPanel(1, dx > 0);
    QTest::mouseClick(s.viewport(), Qt::LeftButton, {}, s.cellCentre(4, 1));
    QCOMPARE(s.grid->actionPanelRow(), -1);
    QCOMPARE(taps.count(), 0);
}

void DataGridTest::rightClickMenuOffersEveryAction()
{
    Stage s(std::make_shared<CountingSource>(5));
    QSignalSpy actions(s.grid, &DataGrid::rowActionTriggered);
    const QPoint at = s.cellCentre(3, 0);
    // A mouse context-menu event at row 3's first cell, in viewport and global coordinates.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, at, s.viewport()->mapToGlobal(at));
    QApplication::sendEvent(s.viewport(), &ev);
    QMenu* menu = s.grid->findChild<QMenu*>(QStringLiteral("rowActionMenu"));
    QVERIFY(menu);
    QStringList ids;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) ids << a->objectName();
    // The menu lists the left actions, then the right ones, in their given order; separators are
    // skipped.
    QCOMPARE(ids, (QStringList{QStringLiteral("kampanya"), QStringLiteral("normal"), QStringLiteral("arttir"),
                               QStringLiteral("sil")}));
    menu->actions().at(0)->trigger();
    QCOMPARE(actions.count(), 1);
    // Triggering the first entry reports the row that was right-clicked, 3.
    QCOMPARE(actions.at(0).at(1).toInt(), 3);
    menu->close();
}

void DataGridTest::tapReportsRowAndColumnButNotTheHeader()
{
    Stage s(std::make_shared<CountingSource>(5));
    QSignalSpy taps(s.grid, &DataGrid::cellTapped);
    QTest::mouseClick(s.viewport(), Qt::LeftButton, {}, s.cellCentre(0, 0));
    QTest::mouseClick(s.viewport(), Qt::LeftButton, {}, s.cellCentre(4, 0));
    QHeaderView* h = s.grid->view()->horizontalHeader();
    // A click on the horizontal header falls outside the viewport and must not count as a tap.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(10, h->height() / 2));
    QCOMPARE(taps.count(), 2);
    QCOMPARE(taps.at(0).at(0).toInt(), 0);
    QCOMPARE(taps.at(1).at(0).toInt(), 4);
    // The tap reports the column by its cell name, adi, and not by its header text.
    QCOMPARE(taps.at(1).at(1).toString(), QStringLiteral("adi"));
}

void DataGridTest::editableCellReachesTheSource()
{
    auto source = std::make_shared<ListRowSource>(QStringList{QStringLiteral("adi"), QStringLiteral("miktar")},
                                                  QList<QList<QVariant>>{{QStringLiteral("Çay"), QString()},
                                                                         {QStringLiteral("Şeker"), QString()}});
    Stage s(source);
    QSignalSpy edits(s.grid, &DataGrid::cellEdited);
    // A single click on an editable cell opens an editor named gridCellEditor. The wait keeps the
    // visible one, since hidden editors may also exist.
    QTest::mouseClick(s.viewport(), Qt::LeftButton, {}, s.cellCentre(1, 1));
    QLineEdit* editor = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        for (auto* e : s.viewport()->findChildren<QLineEdit*>(QStringLiteral("gridCellEditor")))
            if (e->isVisible()) editor = e;
        return editor != nullptr;
    }, kBound));
    editor->setText(QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Return);  // the view commits from its event loop
    QVERIFY(QTest::qWaitFor([&] { return edits.count() == 1; }, kBound));
    QCOMPARE(edits.at(0).at(0).toInt(), 1);
    QCOMPARE(edits.at(0).at(1).toString(), QStringLiteral("miktar"));
    // The committed text reaches the source as the string "12".
    QCOMPARE(source->value(1, 1).toString(), QStringLiteral("12"));
    // The name column is no field.
    QVERIFY(!(s.grid->model()->flags(s.grid->model()->index(0, 0)) & Qt::ItemIsEditable));
}

namespace {
// Row 1 greyed, as a cancelled movement is.
class GreySource : public ListRowSource {
public:
    using ListRowSource::ListRowSource;
    std::optional<QColor> foreground(int row, int) const override
    {
        // Row 1 gets 0x9E9E9E; every other row gets nothing, so the grid's default colour applies.
        return row == 1 ? std::optional<QColor>(QColor(0x9E, 0x9E, 0x9E)) : std::nullopt;
    }
};

// The darkest grey level painted inside a rectangle of the viewport.
int darkest(QWidget* viewport, const QRect& r)
{
    // Takes the minimum qGray over the grabbed area, which is the darkest glyph pixel on the
    // cell's light background.
    const QImage img = viewport->grab(r).toImage();
    int d = 255;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) d = std::min(d, qGray(img.pixel(x, y)));
    return d;
}
} // namespace

// A source's text colour reaches the painted cell (the grid's own style does not cover it).
void DataGridTest::greyedRowIsPaintedGrey()
{
    auto src = std::make_shared<GreySource>(
        QStringList{QStringLiteral("adi"), QStringLiteral("miktar")},
        QList<QList<QVariant>>{{QStringLiteral("WWWWWWWW"), 1.0}, {QStringLiteral("WWWWWWWW"), 2.0}});
    Stage s(src);
    QVERIFY(!s.grid->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    QCOMPARE(s.grid->model()->index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0x9E, 0x9E, 0x9E));
    QTableView* v = s.grid->view();
    // Each rectangle is shrunk inward so only the cell's interior is measured.
    const int normal = darkest(v->viewport(), v->visualRect(v->model()->index(0, 0)).adjusted(1, 1, -1, -2));
    const int grey = darkest(v->viewport(), v->visualRect(v->model()->index(1, 0)).adjusted(1, 1, -1, -2));
    // Normal text must reach below 0x60, while greyed text must stay at or above 0x80, near its
    // 0x9E colour.
    QVERIFY2(normal < 0x60, qPrintable(QString::number(normal)));
    QVERIFY2(grey >= 0x80, qPrintable(QString::number(grey)));
}

void DataGridTest::reportTitleDialogPassesTitleAndVat_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("vat");
    QTest::addColumn<bool>("hasTitle");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no title") << QString() << false << false << QStringLiteral("Başlık yok");
    // Blanks are not trimmed: the callback gets "   " as a title, and the log line keeps the
    // spaces.
    QTest::newRow("blanks count as a title") << QStringLiteral("   ") << false << true << QStringLiteral("Başlık var:    ");
    QTest::newRow("title and vat") << QStringLiteral("Günlük Satış") << true << true
                                   << QStringLiteral("Başlık var: Günlük Satış");
}

void DataGridTest::reportTitleDialogPassesTitleAndVat()
{
    QFETCH(QString, typed);
    QFETCH(bool, vat);
    QFETCH(bool, hasTitle);
    QFETCH(QString, logged);
    Stage s(std::make_shared<CountingSource>(1));
    QStringList log;
    vura::log::setSink([&](const QString& l) { log << l; });
    auto state = std::make_shared<ReportTitleState>();
    // The outer optional records whether the callback ran; the inner one records whether it got a
    // title.
    std::optional<std::optional<QString>> gotTitle;
    bool gotVat = false;
    // Passing true shows the VAT box; the call with false further down shows that the box is then
    // absent.
    OverlayDialog* d = report_title_dialog::open(s.screen, state, true,
        [&](std::optional<QString> t, bool k) -> QCoro::Task<vura::Status> {
            gotTitle = t;
            gotVat = k;
            co_return vura::Unit{};
        });
    QVERIFY(d);
    d->findChild<QLineEdit*>(QStringLiteral("reportTitleField"))->setText(typed);
    d->findChild<QCheckBox*>(QStringLiteral("reportVatBox"))->setChecked(vat);
    QSignalSpy closed(d, &OverlayDialog::closed);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("reportCreateButton")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return closed.count() == 1; }, kBound));
    vura::log::setSink({});
    QVERIFY(gotTitle.has_value());
    QCOMPARE(gotTitle->has_value(), hasTitle);
    if (hasTitle) QCOMPARE(**gotTitle, typed);
    QCOMPARE(gotVat, vat);
    // The log holds exactly three lines: the press, the title decision, and the completion.
    QCOMPARE(log, (QStringList{QStringLiteral("PDF oluştur butonuna basıldı"), logged,
                               QStringLiteral("PDF oluşturma fonksiyonu tamamlandı")}));
}

void DataGridTest::reportTitleDialogKeepsStateAndIgnoresDoublePress()
{
    Stage s(std::make_shared<CountingSource>(1));
    auto state = std::make_shared<ReportTitleState>();
    state->title = QStringLiteral("Önceki");
    state->kdv = true;
    int runs = 0;
    bool release = false;
    OverlayDialog* d = report_title_dialog::open(s.screen, state, true,
        [&](std::optional<QString>, bool) -> QCoro::Task<vura::Status> {
            ++runs;
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return vura::Unit{};
        });
    QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("reportTitleField"))->text(), QStringLiteral("Önceki"));
    QVERIFY(d->findChild<QCheckBox*>(QStringLiteral("reportVatBox"))->isChecked());
    auto* button = d->findChild<QPushButton*>(QStringLiteral("reportCreateButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    // The second click, made while the report runs, must not start a second run.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return runs == 1; }, kBound));
    QCOMPARE(runs, 1);
    QVERIFY(d->isOpen());  // open while the report runs
    QSignalSpy closed(d, &OverlayDialog::closed);
    release = true;
    QVERIFY(QTest::qWaitFor([&] { return closed.count() == 1; }, kBound));
    QCOMPARE(runs, 1);

    // An outside tap writes nothing; the state stays for the next opening.
    runs = 0;
    OverlayDialog* again = report_title_dialog::open(s.screen, state, false,
        [&](std::optional<QString>, bool) -> QCoro::Task<vura::Status> { ++runs; co_return vura::Unit{}; });
    QVERIFY(!again->findChild<QCheckBox*>(QStringLiteral("reportVatBox")));
    QSignalSpy closed2(again, &OverlayDialog::closed);
    // A click at (3, 3) on the overlay, outside its card, closes it without running the callback
    // and without writing state.
    QTest::mouseClick(again, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(QTest::qWaitFor([&] { return closed2.count() == 1; }, kBound));
    QCOMPARE(runs, 0);
    // state keeps the title set before the first opening, ready for the next one.
    QCOMPARE(state->title, QStringLiteral("Önceki"));
}

void DataGridTest::reportTitleDialogLogsAFailedReport()
{
    Stage s(std::make_shared<CountingSource>(1));
    QStringList log;
    vura::log::setSink([&](const QString& l) { log << l; });
    auto state = std::make_shared<ReportTitleState>();
    OverlayDialog* d = report_title_dialog::open(s.screen, state, true,
        [](std::optional<QString>, bool) -> QCoro::Task<vura::Status> {
            // The failure text must reach the log after "Dialog içi hata: ", and the dialog must
            // still close.
            co_return vura::Failure{QStringLiteral("Geçersiz dosya adı: a/b.pdf")};
        });
    QSignalSpy closed(d, &OverlayDialog::closed);
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("reportCreateButton")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return closed.count() == 1; }, kBound));
    vura::log::setSink({});
    QCOMPARE(log.last(), QStringLiteral("Dialog içi hata: Geçersiz dosya adı: a/b.pdf"));
}

QTEST_MAIN(DataGridTest)
#include "test_data_grid.moc"
