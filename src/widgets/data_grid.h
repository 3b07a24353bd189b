#pragma once
// The data grid of the list screens (cart, movements, counts, reorder list, spreadsheet
// preview): a table fed by a row source, with column headers, hidden columns, an optional
// footer, row actions revealed by dragging a row sideways (and from its right-click
// menu), cell taps that report the row, and text fields inside cells.
//
// It is a model/view table, so only the visible rows are ever painted: a source of
// 100,000 rows costs what the source itself costs. After a change of its list a screen
// builds a new row source and hands it over with setSource.
//
// By keys: while the grid has the focus its current row is drawn marked (the focus
// arriving puts it on the first row, in its text field when the row has one, so Tab and
// the arrows reach the fields); keys set with
// setRowKeys report that row's action as a tap would, and the context-menu key (or
// Shift+F10) opens the row's actions as a right click does. The current row is kept
// (clamped to the rows there are) when a new source is set.
//
// Object names: the grid "dataGrid" (callers rename it), its table view "dataGridView",
// the footer "dataGridFooter", an open action panel "rowActionPanel", each action button
// the action's id, the right-click menu "rowActionMenu".
#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QKeyEvent;
class QTableView;

namespace grid {

// One column of a grid: which cell of the rows it shows and how.
struct Column {
    QString name;                                 // the cell name in the row source ("adi")
    QString header;                               // header text ("Ürün")
    bool visible = true;                          // hidden columns stay in the source (reports)
    bool editable = false;                        // the cell is a text field
    Qt::Alignment alignment = Qt::AlignCenter;    // of the cell text
};

// The text form of a cell value as the grids and the reports print it: text unchanged,
// an integer in plain digits, a floating-point number in its shortest exact decimal form
// with at least one decimal (2.0, 12.5), anything else empty.
QString valueText(const QVariant& value);

} // namespace grid

// Turns a list into grid rows. Each row has the same named cells, each holding a value
// (text, integer or double): the value is what a report prints, text() what the grid
// shows. Sources are cheap to replace; the grid never keeps a row after setSource.
class GridRowSource {
public:
    virtual ~GridRowSource() = default;

    virtual QStringList cellNames() const = 0;
    virtual int rowCount() const = 0;
    // The value of cell `cell` (an index into cellNames()) of row `row`.
    virtual QVariant value(int row, int cell) const = 0;

    // What the grid shows; by default grid::valueText(value).
    virtual QString text(int row, int cell) const { return grid::valueText(value(row, cell)); }
    // A font for one cell, or nullopt for the grid's body font.
    virtual std::optional<QFont> font(int row, int cell) const { return std::nullopt; }
    // A text colour for one cell (a row shown greyed), or nullopt for the grid's own.
    virtual std::optional<QColor> foreground(int row, int cell) const { return std::nullopt; }
    // An editable cell's new text. False refuses it (the cell keeps its old text).
    virtual bool setText(int row, int cell, const QString& text) { return false; }

    int cellIndex(const QString& name) const { return int(cellNames().indexOf(name)); }
    // The values of one row in cellNames() order (what a report receives).
    QList<QVariant> rowValues(int row) const;
};

// A row source over rows already held as values; subclass it to change text() or font().
class ListRowSource : public GridRowSource {
public:
    ListRowSource(QStringList cellNames, QList<QList<QVariant>> rows)
        : m_names(std::move(cellNames)), m_rows(std::move(rows)) {}
    QStringList cellNames() const override { return m_names; }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(int row, int cell) const override;
    bool setText(int row, int cell, const QString& text) override;

protected:
    QStringList m_names;
    QList<QList<QVariant>> m_rows;
};

// The table model the grid shows; exposed so tests and benchmarks can reach it.
class DataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataGridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setColumns(const QList<grid::Column>& columns);
    void setSource(std::shared_ptr<GridRowSource> source);
    const QList<grid::Column>& columns() const { return m_columns; }
    GridRowSource* source() const { return m_source.get(); }
    void setBodyFont(const QFont& f) { m_bodyFont = f; }
    void setHeaderFont(const QFont& f) { m_headerFont = f; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void cellEdited(int row, const QString& column, const QString& text);

private:
    void remap();

    QList<grid::Column> m_columns;
    QList<int> m_cellOf;  // column -> cell index in the source, -1 when it has none
    std::shared_ptr<GridRowSource> m_source;
    QFont m_bodyFont;
    QFont m_headerFont;
};

class DataGrid : public QWidget {
    Q_OBJECT
public:
    // One action of a row's action panel.
    struct RowAction {
        QString id;             // object name of its button and the id reported
        QString text;           // caption (may hold "\n")
        QIcon icon;             // shown above the caption, or alone when there is none
        QColor background;
        QColor foreground = Qt::white;
        int width = 0;          // fixed width; 0 shares what is left of the panel
        QString menuText;       // the row menu's caption when `text` is empty (an icon alone)
    };

    explicit DataGrid(QWidget* parent = nullptr);

    void setColumns(const QList<grid::Column>& columns);
    void setSource(std::shared_ptr<GridRowSource> source);
    GridRowSource* source() const { return m_model->source(); }
    DataGridModel* model() const { return m_model; }
    QTableView* view() const { return m_view; }

    void setRowHeight(int px);
    void setHeaderFont(const QFont& f);
    void setBodyFont(const QFont& f);
    // A footer line under the rows (hidden while empty).
    void setFooterText(const QString& text, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
    QLabel* footer() const { return m_footer; }
    void setFooterHeight(int px);

    // Actions revealed by dragging a row from left to right (start) or from right to left
    // (end), at most panelWidth wide; both sets are also offered in the right-click menu.
    void setRowActions(const QList<RowAction>& start, const QList<RowAction>& end, int panelWidth = 200);
    // Opens a row's panel as a drag would (keyboard, tests). fromStart: the start actions.
    void openActionPanel(int row, bool fromStart);
    void closeActionPanel();
    // The row whose panel is open, or -1.
    int actionPanelRow() const { return m_panelRow; }
    // Keys that trigger a row action on the current row (Qt::Key values, no modifier).
    void setRowKeys(const QList<QPair<int, QString>>& keys) { m_rowKeys = keys; }
    // The row the keys act on, or -1; setCurrentRow clamps to the rows there are.
    int currentRow() const;
    void setCurrentRow(int row);
    // Opens the row's right-click menu by keys (tests reach it as "rowActionMenu").
    void openRowMenu(int row);

signals:
    // A tap on a body cell: its row (0 is the first row under the header) and column name.
    void cellTapped(int row, const QString& column);
    // An action of a row's panel or menu.
    void rowActionTriggered(const QString& actionId, int row);
    // An editable cell got a new text that its source accepted.
    void cellEdited(int row, const QString& column, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMenu(int row, const QPoint& globalPos);
    bool rowKey(QKeyEvent* event);
    void trigger(const QString& id, int row);

    DataGridModel* m_model;
    QTableView* m_view;
    QLabel* m_footer;
    QWidget* m_panel = nullptr;
    int m_panelRow = -1;
    QList<QPair<int, QString>> m_rowKeys;
    QList<RowAction> m_startActions;
    QList<RowAction> m_endActions;
    int m_panelWidth = 200;
    // Drag tracking on the viewport.
    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_dragging = false;
    bool m_pressed = false;
};
