/*
 * SearchableDropdown is an editable combo whose typing filters its rows through a TurkishFilter
 * proxy over the combo's own model. A QCompleter over that proxy only shows the matches. Edits
 * reach applyFilter at once or after the delay timer; it sets the needle and opens or hides the
 * pop-up. A pick is mapped back to a source row, which chooseSourceRow selects silently before
 * emitting entryChosen with the row's user data. setEntries and setItems replace all rows in one
 * insertion, and setItems keeps the typed text.
 */
#include "searchable_dropdown.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTimer>

namespace {

// A role above the standard ones that holds each row's folded search text.
constexpr int kSearchKeyRole = Qt::UserRole + 64;

// Matches the folded needle anywhere in the folded entry text. QCompleter's own
// case-insensitive matching knows nothing of the Turkish dotted and dotless I.
class TurkishFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setNeedle(const QString& text)
    {
        // Trimmed, so surrounding spaces never block a match: " IŞIK " becomes "ışık".
        m_needle = SearchableDropdown::foldTurkish(text.trimmed());
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (m_needle.isEmpty()) return true;
        const QModelIndex at = sourceModel()->index(row, 0, parent);
        // Entries carry their folded search text (name and any extra keys) from setEntries.
        const QVariant key = at.data(kSearchKeyRole);
        // A row with a stored key is matched only on that key. A row without one (added some other
        // way) has its display text folded on every check.
        if (key.isValid()) return key.toString().contains(m_needle);
        return SearchableDropdown::foldTurkish(at.data(Qt::DisplayRole).toString()).contains(m_needle);
    }

private:
    QString m_needle;
};

} // namespace

// 'I' becomes dotless 'ı' and 'İ' becomes 'i' before anything else is lowercased. So "IŞIK" and
// "Işık" both fold to "ışık", while a plain toLower would turn 'I' into 'i'.
QString SearchableDropdown::foldTurkish(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QChar(u'I')) out += QChar(u'ı');
        else if (c == QChar(u'İ')) out += QChar(u'i');
        else out += c.toLower();
    }
    return out;
}

SearchableDropdown::SearchableDropdown(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("searchableDropdown"));
    setEditable(true);
    // Typed text never becomes a new entry.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(12);
    // Measuring every entry for the size hint would cost a pass over a whole catalogue.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
    lineEdit()->setPlaceholderText(QStringLiteral("Ara..."));
    lineEdit()->setClearButtonEnabled(true);

    m_filter = new TurkishFilter(this);
    // The proxy sits over the combo's own model, so rows put in by setEntries or setItems are
    // filtered with no further wiring.
    m_filter->setSourceModel(model());
    m_completer = new QCompleter(m_filter, this);
    // The completer adds no prefix matching of its own: every proxy row is shown, so only
    // TurkishFilter decides.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->popup()->setObjectName(QStringLiteral("searchableDropdownPopup"));
    // One line height for all entries: a long list opens without measuring every line.
    if (auto* list = qobject_cast<QListView*>(m_completer->popup())) list->setUniformItemSizes(true);
    // Our own filtering drives the pop-up; the completer only shows it.
    setCompleter(nullptr);
    // The pop-up is placed at this combo even though the completer is not installed on it.
    m_completer->setWidget(this);

    m_delay = new QTimer(this);
    m_delay->setSingleShot(true);
    // An interval of 0 means each edit filters at once; setFilterDelay turns on the wait.
    m_delay->setInterval(0);
    connect(m_delay, &QTimer::timeout, this, [this] { applyFilter(lineEdit()->text()); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited fires only for the user's typing, so the setText calls in setItems and
        // setFilterText do not come here.
        if (m_delay->interval() > 0) m_delay->start();
        else applyFilter(text);
    });
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) {
                // The completer's index belongs to its own completion model over the proxy.
                const int proxyRow = index.row();
                // The completer's row is taken as the row in the proxy, then mapped to the combo's
                // model.
                const QModelIndex proxyIndex = m_filter->index(proxyRow, 0);
                chooseSourceRow(m_filter->mapToSource(proxyIndex).row());
            });
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int row) { chooseSourceRow(row); });
}

void SearchableDropdown::applyFilter(const QString& text)
{
    // Stopped so a pending delayed run cannot filter again with older text.
    m_delay->stop();
    static_cast<TurkishFilter*>(m_filter)->setNeedle(text);
    // The pop-up opens only for non-empty text with at least one match.
    if (!text.isEmpty() && m_filter->rowCount() > 0) m_completer->complete();
    else m_completer->popup()->hide();
}

// A negative delay is clamped to 0, that is, no wait.
void SearchableDropdown::setFilterDelay(int ms) { m_delay->setInterval(qMax(0, ms)); }
int SearchableDropdown::filterDelay() const { return m_delay->interval(); }

void SearchableDropdown::setEntries(const QList<QPair<QString, QVariant>>& entries)
{
    setEntries(entries, {});
}

void SearchableDropdown::setEntries(const QList<QPair<QString, QVariant>>& entries, const QStringList& extraKeys)
{
    // Signals are blocked, so clearing and resetting the index reaches no listener.
    const QSignalBlocker block(this);
    m_delay->stop();
    clear();
    const QList<QStandardItem*> items = makeItems(entries, extraKeys);
    // All rows in one insertion: a large catalogue fills the list at once.
    if (auto* m = qobject_cast<QStandardItemModel*>(model()); m && !items.isEmpty()) {
        // All items become the single column in one append. After clear() the column count is set
        // to 0 first, so appendColumn adds column 0.
        m->setColumnCount(0);
        m->appendColumn(items);
    }
    // -1 leaves nothing selected, so selectedData returns an invalid QVariant until a row is
    // chosen.
    setCurrentIndex(-1);
    lineEdit()->clear();
    static_cast<TurkishFilter*>(m_filter)->setNeedle(QString());
}

QList<QStandardItem*> SearchableDropdown::makeItems(const QList<QPair<QString, QVariant>>& entries,
                                                    const QStringList& extraKeys)
{
    QList<QStandardItem*> items;
    items.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto* item = new QStandardItem(entries[i].first);
        item->setData(entries[i].second, Qt::UserRole);
        QString key = foldTurkish(entries[i].first);
        // The extra key joins after a newline, so a needle without a newline never matches across
        // the name and the key. Rows beyond extraKeys are keyed by their name only.
        if (i < extraKeys.size() && !extraKeys[i].isEmpty()) key += QLatin1Char('\n') + foldTurkish(extraKeys[i]);
        item->setData(key, kSearchKeyRole);
        items << item;
    }
    return items;
}

void SearchableDropdown::setItems(QList<QStandardItem*> items)
{
    const QSignalBlocker block(this);
    const QString typed = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    const bool open = m_completer->popup()->isVisible();
    clear();
    if (auto* m = qobject_cast<QStandardItemModel*>(model()); m && !items.isEmpty()) {
        m->setColumnCount(0);
        m->appendColumn(items);
    } else {
        // Nothing took these items, so they are deleted here.
        qDeleteAll(items);
    }
    setCurrentIndex(-1);
    // The typed text and cursor are put back after clear(), so refreshing the list does not wipe a
    // search in progress. The pop-up reopens only if it was open.
    lineEdit()->setText(typed);
    lineEdit()->setCursorPosition(cursor);
    static_cast<TurkishFilter*>(m_filter)->setNeedle(typed);
    if (open && !typed.isEmpty() && m_filter->rowCount() > 0) m_completer->complete();
}

// With no selection the result is explicitly invalid rather than whatever currentData gives for
// -1.
QVariant SearchableDropdown::selectedData() const { return currentIndex() >= 0 ? currentData() : QVariant(); }

bool SearchableDropdown::selectData(const QVariant& data)
{
    // Unknown data returns false and keeps the current selection.
    const int row = findData(data);
    if (row < 0) return false;
    const QSignalBlocker block(this);
    setCurrentIndex(row);
    return true;
}

void SearchableDropdown::clearSelection()
{
    const QSignalBlocker block(this);
    setCurrentIndex(-1);
    lineEdit()->clear();
    // An empty needle accepts every row and hides the pop-up.
    applyFilter(QString());
}

void SearchableDropdown::setFilterText(const QString& text)
{
    // setText does not fire textEdited, so the filter is applied by hand.
    lineEdit()->setText(text);
    applyFilter(text);
}

QStringList SearchableDropdown::filteredTexts() const
{
    QStringList out;
    // The display texts of the rows that pass the filter, in proxy order.
    for (int r = 0; r < m_filter->rowCount(); ++r) out << m_filter->index(r, 0).data().toString();
    return out;
}

void SearchableDropdown::chooseSourceRow(int row)
{
    // Rows out of range, such as -1, are ignored and emit nothing.
    if (row < 0 || row >= count()) return;
    {
        // The blocker ends with this block, so entryChosen below still reaches its listeners.
        const QSignalBlocker block(this);
        setCurrentIndex(row);
    }
    m_delay->stop();
    m_completer->popup()->hide();
    // The filter is reset to accept every row once a choice is made.
    static_cast<TurkishFilter*>(m_filter)->setNeedle(QString());
    emit entryChosen(itemData(row));
}
