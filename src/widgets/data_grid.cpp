/*
 * Shows rows from a GridRowSource in a touch-oriented table. DataGridModel maps each grid::Column
 * to a source cell by name (m_cellOf, rebuilt on every column or source change) and serves text,
 * fonts, colours and raw values through it. DataGrid wraps a QTableView with a delegate that draws
 * editable cells as fields and the keyboard's current row, plus a footer label. Row actions are
 * reached by a horizontal swipe opening a button panel, a context menu, or keys from m_rowKeys.
 * Its eventFilter on the view and viewport handles keys, focus and press-move-release.
 */
#include "data_grid.h"

#include "format.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QBrush>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace grid {

// Floating values go through vura::fmt::doubleText, integers through toLongLong, bools as
// "true"/"false"; other types use their string conversion when one exists, else an empty string.
QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: return vura::fmt::doubleText(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return value.canConvert<QString>() ? value.toString() : QString();
    }
}

} // namespace grid

QList<QVariant> GridRowSource::rowValues(int row) const
{
    QList<QVariant> out;
    const int n = int(cellNames().size());
    out.reserve(n);
    // One value per name in cellNames(), each read through the virtual value().
    for (int c = 0; c < n; ++c) out << value(row, c);
    return out;
}

QVariant ListRowSource::value(int row, int cell) const
{
    // Out-of-range rows, and cells beyond a short row, give a null QVariant.
    if (row < 0 || row >= m_rows.size()) return {};
    const auto& r = m_rows[row];
    return cell >= 0 && cell < r.size() ? r[cell] : QVariant();
}

bool ListRowSource::setText(int row, int cell, const QString& text)
{
    // The cell bound is the name count, not the row's length, so a short row can still be written.
    if (row < 0 || row >= m_rows.size() || cell < 0 || cell >= m_names.size()) return false;
    auto& r = m_rows[row];
    while (r.size() <= cell) r << QVariant();
    r[cell] = text;
    return true;
}

// ---- model -------------------------------------------------------------------------------

void DataGridModel::setColumns(const QList<grid::Column>& columns)
{
    // Both setters wrap remap in a model reset, so views never query data() with a stale
    // column-to-cell map.
    beginResetModel();
    m_columns = columns;
    remap();
    endResetModel();
}

void DataGridModel::setSource(std::shared_ptr<GridRowSource> source)
{
    beginResetModel();
    m_source = std::move(source);
    remap();
    endResetModel();
}

void DataGridModel::remap()
{
    m_cellOf.clear();
    const QStringList names = m_source ? m_source->cellNames() : QStringList();
    // indexOf gives -1 for a column whose name the source lacks; such a column shows empty text
    // and setData rejects edits to it.
    for (const auto& c : m_columns) m_cellOf << int(names.indexOf(c.name));
}

int DataGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_source ? 0 : m_source->rowCount();
}

int DataGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DataGridModel::data(const QModelIndex& index, int role) const
{
    // The bound check covers a view asking for a column beyond m_cellOf.
    if (!m_source || !index.isValid() || index.column() >= m_cellOf.size()) return {};
    const int cell = m_cellOf[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return cell < 0 ? QString() : m_source->text(index.row(), cell);
    case Qt::EditRole:
        return cell < 0 ? QString() : m_source->text(index.row(), cell);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_columns[index.column()].alignment);
    case Qt::FontRole: {
        // A per-cell font or colour from the source wins; otherwise the body font, and for colour
        // no value, so the view's palette applies.
        if (cell >= 0)
            if (auto f = m_source->font(index.row(), cell)) return *f;
        return m_bodyFont;
    }
    case Qt::ForegroundRole:
        if (cell >= 0)
            if (auto c = m_source->foreground(index.row(), cell)) return QBrush(*c);
        return {};
    case Qt::UserRole:
        // UserRole exposes the source's raw value rather than its text.
        return cell < 0 ? QVariant() : m_source->value(index.row(), cell);
    default:
        return {};
    }
}

bool DataGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !m_source || !index.isValid()) return false;
    // value() with a -1 default handles an out-of-range column without a separate check.
    const int cell = m_cellOf.value(index.column(), -1);
    if (cell < 0 || !m_columns[index.column()].editable) return false;
    const QString text = value.toString();
    // Unchanged text is rejected before storing, so no dataChanged or cellEdited fires for an edit
    // that changed nothing.
    if (text == m_source->text(index.row(), cell)) return false;
    if (!m_source->setText(index.row(), cell, text)) return false;
    emit dataChanged(index, index);
    // cellEdited reports the column by name, after the view has been told of the change.
    emit cellEdited(index.row(), m_columns[index.column()].name, text);
    return true;
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size()) return {};
    if (role == Qt::DisplayRole) return m_columns[section].header;
    if (role == Qt::FontRole) return m_headerFont;
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Cells are never selectable, matching the view's NoSelection; only editable columns add
    // ItemIsEditable.
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (index.column() < m_columns.size() && m_columns[index.column()].editable) f |= Qt::ItemIsEditable;
    return f;
}

// ---- view --------------------------------------------------------------------------------

namespace {

// Horizontal grid lines only, and editable cells drawn as text fields.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool editable = index.flags() & Qt::ItemIsEditable;
        if (editable) {
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(QColor(0x9E, 0x9E, 0x9E), 1));
            p->setBrush(Qt::white);
            // The half-pixel inset centres the 1-pixel antialiased border on a pixel row, just
            // inside the 6-pixel inset the editor uses.
            p->drawRoundedRect(QRectF(option.rect).adjusted(6.5, 6.5, -6.5, -6.5), 5, 5);
            p->restore();
        }
        // The current row, while the grid has the keyboard: the row + and - and Enter
        // act on.
        auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        // Only while the view has focus, so a grid without the keyboard shows no current row;
        // column 0 also gets a 5-pixel green strip at its left edge.
        if (view && view->hasFocus() && view->currentIndex().row() == index.row()) {
            p->save();
            p->fillRect(option.rect, QColor(0xFF, 0xF3, 0xC4));
            if (index.column() == 0) p->fillRect(QRect(option.rect.left(), option.rect.top(), 5, option.rect.height()), QColor(0x2E, 0x9E, 0x44));
            p->restore();
        }
        QStyleOptionViewItem o = option;
        // Clearing the focus and selected states stops the style from drawing its own focus frame
        // or selection over the custom highlight.
        o.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
        o.rect = option.rect.adjusted(4, 2, -4, -2);
        QStyledItemDelegate::paint(p, o, index);
        p->save();
        p->setPen(QPen(QColor(0xE0, 0xE0, 0xE0), 1));
        // Drawn after the text, this bottom line gives every cell a horizontal rule; with showGrid
        // off there are no vertical ones.
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QStringLiteral("gridCellEditor"));
        e->setAlignment(Qt::AlignCenter);
        // The editor takes the cell's FontRole font, so the text keeps its size when editing
        // starts.
        e->setFont(index.data(Qt::FontRole).value<QFont>());
        e->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #6750A4; border-radius: 5px; background: white; }"));
        return e;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // Placed inside the rounded box paint() draws, so the editor appears to be that field.
        editor->setGeometry(option.rect.adjusted(6, 6, -6, -6));
    }
};

// A long caption on two lines, so it fits a narrow action.
QString fitted(const QString& text)
{
    // Text of 12 characters or fewer, or already split, is left as is.
    if (text.contains(QLatin1Char('\n')) || text.size() <= 12) return text;
    const int mid = int(text.size()) / 2;
    // Splits at the last space before the middle, else the first after it. Example: "Remove from
    // cart" (16 chars, mid 8) splits at the space at 6 into "Remove" and "from cart"; text without
    // a space stays whole.
    int cut = int(text.lastIndexOf(QLatin1Char(' '), mid));
    if (cut < 0) cut = int(text.indexOf(QLatin1Char(' '), mid));
    if (cut < 0) return text;
    return text.left(cut) + QLatin1Char('\n') + text.mid(cut + 1);
}

QPushButton* actionButton(const DataGrid::RowAction& a, int height)
{
    auto* b = new QPushButton(fitted(a.text));
    b->setObjectName(a.id);
    b->setCursor(Qt::PointingHandCursor);
    if (!a.icon.isNull()) {
        b->setIcon(a.icon);
        // The icon is at most 28 pixels and 12 less than the button height, leaving room in short
        // rows.
        b->setIconSize(QSize(qMin(28, height - 12), qMin(28, height - 12)));
    }
    b->setFixedHeight(height);
    if (a.width > 0) b->setFixedWidth(a.width);
    // Buttons without a width expand to share the panel's remaining width.
    b->setSizePolicy(a.width > 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; font-weight: bold;"
                                    " font-size: 10pt; padding: 2px; }")
                         .arg(a.background.name(), a.foreground.name()));
    return b;
}

} // namespace

DataGrid::DataGrid(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dataGrid"));
    m_model = new DataGridModel(this);
    QFont body = font();
    body.setBold(true);
    body.setPointSize(12);
    m_model->setBodyFont(body);
    QFont head = font();
    head.setBold(true);
    head.setPointSize(14);
    m_model->setHeaderFont(head);

    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("dataGridView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new GridDelegate(m_view));
    m_view->setShowGrid(false);
    // No selection: the current index alone marks the row that keys act on, drawn by the delegate.
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the grid for the next control (the arrows move inside it): with a line in
    // the cart, Tab would otherwise walk the cells and never reach "SATIŞ YAP".
    m_view->setTabKeyNavigation(false);
    m_view->setSortingEnabled(false);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideRight);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // CurrentChanged opens the editor as soon as the current index lands on an editable cell,
    // which setCurrentRow aims for.
    m_view->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::CurrentChanged
                            | QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(50);
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->horizontalHeader()->setSectionsClickable(false);
    m_view->horizontalHeader()->setMinimumHeight(50);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setStyleSheet(QStringLiteral(
        "QTableView { background: white; color: #212121; }"
        "QHeaderView::section { background: white; color: #212121; border: none;"
        " border-bottom: 1px solid #BDBDBD; padding: 4px; }"));
    // The viewport filter sees mouse presses, moves, releases and resizes; the view filter sees
    // keys, focus and keyboard context-menu events.
    m_view->viewport()->installEventFilter(this);
    m_view->installEventFilter(this);
    m_view->viewport()->setMouseTracking(false);
    // The panel sits at fixed viewport coordinates, so any scroll closes it rather than leaving it
    // over another row.
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { closeActionPanel(); });
    connect(m_model, &DataGridModel::cellEdited, this, &DataGrid::cellEdited);

    m_footer = new QLabel(this);
    m_footer->setObjectName(QStringLiteral("dataGridFooter"));
    m_footer->setFixedHeight(49);
    m_footer->setContentsMargins(12, 0, 12, 0);
    m_footer->setStyleSheet(QStringLiteral("QLabel { background: white; color: #212121; font-weight: bold;"
                                           " font-size: 18px; border-top: 1px solid #BDBDBD; }"));
    // Hidden until setFooterText gets a non-empty text.
    m_footer->hide();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(m_view, 1);
    v->addWidget(m_footer);
}

void DataGrid::setColumns(const QList<grid::Column>& columns)
{
    closeActionPanel();
    m_model->setColumns(columns);
    // Hidden state is kept per column index and is set after the model reset.
    for (int i = 0; i < columns.size(); ++i) m_view->setColumnHidden(i, !columns[i].visible);
}

void DataGrid::setSource(std::shared_ptr<GridRowSource> source)
{
    closeActionPanel();
    // Read before the reset, which invalidates the current index.
    const int row = currentRow();
    m_model->setSource(std::move(source));
    const auto& cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) m_view->setColumnHidden(i, !cols[i].visible);
    // A line changed or deleted by keys leaves the keys on the same place.
    if (row >= 0) setCurrentRow(row);
}

int DataGrid::currentRow() const
{
    const QModelIndex i = m_view->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void DataGrid::setCurrentRow(int row)
{
    const int rows = m_model->rowCount();
    if (rows == 0) return;
    // Out-of-range rows are clamped; an empty model leaves the current index alone.
    row = qBound(0, row, rows - 1);
    // The row's text field when it has one (the keys then type into it), else its first
    // shown cell.
    int col = -1;
    const auto& cols = m_model->columns();
    for (int i = 0; i < cols.size() && col < 0; ++i)
        if (cols[i].editable && !m_view->isColumnHidden(i)) col = i;
    // Without a visible editable column, a visible current column is kept; failing that the first
    // visible column, and finally column 0.
    if (const QModelIndex now = m_view->currentIndex(); col < 0 && now.isValid() && !m_view->isColumnHidden(now.column()))
        col = now.column();
    for (int i = 0; i < cols.size() && col < 0; ++i)
        if (!m_view->isColumnHidden(i)) col = i;
    if (col < 0) col = 0;
    m_view->setCurrentIndex(m_model->index(row, col));
    // Repaint so the delegate's current-row highlight follows.
    m_view->viewport()->update();
}

void DataGrid::openRowMenu(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    // The menu opens at the centre of the row's first cell, which stands in for a pointer
    // position.
    const QRect r = m_view->visualRect(m_model->index(row, 0));
    showMenu(row, m_view->viewport()->mapToGlobal(r.center()));
}

bool DataGrid::rowKey(QKeyEvent* ke)
{
    // The Menu key or Shift+F10 opens the menu even without a current row, using row 0.
    const bool menuKey = ke->key() == Qt::Key_Menu || (ke->key() == Qt::Key_F10 && ke->modifiers() == Qt::ShiftModifier);
    const int row = currentRow();
    if (menuKey) {
        openRowMenu(row < 0 ? 0 : row);
        return true;
    }
    if (row < 0) return false;
    // Keypad and Shift are ignored; any other modifier leaves the key to the view.
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods != Qt::NoModifier) return false;
    // The first matching m_rowKeys entry wins; a configured Return also matches the keypad Enter,
    // but not the other way round.
    for (const auto& [key, id] : m_rowKeys) {
        // Enter and the keypad's Enter are one key to a cashier.
        const bool same = key == ke->key() || (key == Qt::Key_Return && ke->key() == Qt::Key_Enter);
        if (same) {
            trigger(id, row);
            return true;
        }
    }
    return false;
}

void DataGrid::setRowHeight(int px) { m_view->verticalHeader()->setDefaultSectionSize(px); }

void DataGrid::setHeaderFont(const QFont& f)
{
    m_model->setHeaderFont(f);
    m_view->horizontalHeader()->setFont(f);
    m_view->horizontalHeader()->viewport()->update();
}

void DataGrid::setBodyFont(const QFont& f)
{
    m_model->setBodyFont(f);
    m_view->viewport()->update();
}

void DataGrid::setFooterText(const QString& text, Qt::Alignment alignment)
{
    m_footer->setText(text);
    m_footer->setAlignment(alignment);
    // An empty text hides the footer, so the layout gives its space back to the view.
    m_footer->setVisible(!text.isEmpty());
}

void DataGrid::setFooterHeight(int px) { m_footer->setFixedHeight(px); }

void DataGrid::setRowActions(const QList<RowAction>& start, const QList<RowAction>& end, int panelWidth)
{
    // An open panel was built from the old lists, so it goes first.
    closeActionPanel();
    m_startActions = start;
    m_endActions = end;
    m_panelWidth = panelWidth;
}

void DataGrid::openActionPanel(int row, bool fromStart)
{
    closeActionPanel();
    const auto& actions = fromStart ? m_startActions : m_endActions;
    // Nothing opens for an empty action list or a row outside the model; the old panel is closed
    // regardless.
    if (actions.isEmpty() || row < 0 || row >= m_model->rowCount()) return;
    const QRect rowRect = m_view->visualRect(m_model->index(row, 0));
    QWidget* vp = m_view->viewport();
    // The width is panelWidth, capped at the viewport's width.
    const int w = qMin(m_panelWidth, vp->width());
    auto* panel = new QWidget(vp);
    panel->setObjectName(QStringLiteral("rowActionPanel"));
    panel->setProperty("fromStart", fromStart);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#rowActionPanel { background: white; }"));
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    for (const auto& a : actions) {
        QPushButton* b = actionButton(a, rowRect.height());
        const QString id = a.id;
        // Each button captures the row at opening; scrolls, resizes and new sources close the
        // panel, so that row stays the one under it.
        connect(b, &QPushButton::clicked, this, [this, id, row] { trigger(id, row); });
        h->addWidget(b);
    }
    // From the start the panel sits flush with the left edge, otherwise with the right edge, on
    // the row's own rectangle.
    panel->setGeometry(fromStart ? 0 : vp->width() - w, rowRect.top(), w, rowRect.height());
    panel->show();
    panel->raise();
    m_panel = panel;
    m_panelRow = row;
}

void DataGrid::closeActionPanel()
{
    if (m_panel) {
        m_panel->hide();
        // deleteLater rather than delete, because trigger() reaches here from the clicked signal
        // of a button inside the panel.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    m_panelRow = -1;
}

void DataGrid::trigger(const QString& id, int row)
{
    // The panel closes before the signal, so a handler that rebuilds the grid finds no panel left.
    closeActionPanel();
    emit rowActionTriggered(id, row);
}

void DataGrid::showMenu(int row, const QPoint& globalPos)
{
    // Nothing shows for an invalid row or when both action lists are empty.
    if (row < 0 || row >= m_model->rowCount() || (m_startActions.isEmpty() && m_endActions.isEmpty())) return;
    closeActionPanel();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowActionMenu"));
    // The menu deletes itself once closed, so popup can return without anything keeping it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto add = [&](const QList<RowAction>& list) {
        for (const auto& a : list) {
            // The caption is the button text, else menuText, with the two-line split undone and
            // spaces tidied; an empty result falls back to the id.
            QString caption = a.text.isEmpty() ? a.menuText : a.text;
            caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
            caption = caption.simplified();
            QAction* act = menu->addAction(a.icon, caption.isEmpty() ? a.id : caption);
            act->setObjectName(a.id);
            const QString id = a.id;
            // Menu actions emit directly; the panel was already closed above.
            connect(act, &QAction::triggered, this, [this, id, row] { emit rowActionTriggered(id, row); });
        }
    };
    add(m_startActions);
    if (!m_startActions.isEmpty() && !m_endActions.isEmpty()) menu->addSeparator();
    add(m_endActions);
    menu->popup(globalPos);
}

bool DataGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view) {
        // Row keys apply only while the view itself holds focus, not while a cell editor has it.
        if (event->type() == QEvent::KeyPress && QApplication::focusWidget() == m_view
            && rowKey(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::FocusIn) {
            // The focus arriving shows where the keys will act.
            if (currentRow() < 0) setCurrentRow(0);
            m_view->viewport()->update();
        }
        // Repainting on focus out removes the highlight, which paint() draws only while the view
        // has focus.
        if (event->type() == QEvent::FocusOut) m_view->viewport()->update();
        if (event->type() == QEvent::ContextMenu
            && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            openRowMenu(currentRow() < 0 ? 0 : currentRow());
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_view->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) break;
        m_pressed = true;
        m_dragging = false;
        // The press point and row are kept for the move and release that follow.
        m_pressPos = me->position().toPoint();
        m_pressRow = m_view->indexAt(m_pressPos).row();
        // With a panel open, this press is consumed: no tap and no editor opening follow.
        if (m_panel) {
            // A press outside the open panel closes it and does nothing else.
            closeActionPanel();
            m_pressed = false;
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (!m_pressed || m_dragging || m_pressRow < 0) break;
        const QPoint d = me->position().toPoint() - m_pressPos;
        // A swipe needs 24 pixels sideways and more than twice the vertical movement. Example:
        // (30, 10) opens; (30, 20) does not, since 30 is not above 40. Rightward opens the start
        // actions, leftward the end ones.
        if (qAbs(d.x()) >= 24 && qAbs(d.x()) > 2 * qAbs(d.y())) {
            m_dragging = true;
            openActionPanel(m_pressRow, d.x() > 0);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || !m_pressed) break;
        m_pressed = false;
        // The release ending a swipe is consumed, so it opens no editor and emits no tap.
        if (m_dragging) {
            m_dragging = false;
            return true;
        }
        const QModelIndex at = m_view->indexAt(me->position().toPoint());
        // A tap counts only when released on the row it was pressed on; an out-of-range column
        // gives a default Column with an empty name.
        if (at.isValid() && at.row() == m_pressRow) {
            const QString col = m_model->columns().value(at.column()).name;
            emit cellTapped(at.row(), col);
        }
        break;
    }
    case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(event);
        int row = m_view->indexAt(ce->pos()).row();
        // A keyboard-triggered menu uses the current row rather than the one under the pointer.
        if (ce->reason() == QContextMenuEvent::Keyboard && m_view->currentIndex().isValid())
            row = m_view->currentIndex().row();
        showMenu(row, ce->globalPos());
        return true;
    }
    case QEvent::Resize:
        // A resize moves rows and the viewport's right edge, so a panel placed for the old size is
        // closed.
        closeActionPanel();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
