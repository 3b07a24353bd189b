#pragma once
#include <QComboBox>
#include <QVariant>

class QCompleter;
class QStandardItem;
class QSortFilterProxyModel;
class QTimer;

// A drop-down over records whose list can be filtered by typing (case-insensitive,
// anywhere in the text, Turkish letters folded correctly: "I" matches "ı", "İ" matches
// "i", so "ıs" finds "ISPANAK" and "is" finds "İSOT" but not "ISPANAK"). Each entry carries its
// record index or id as data. The line edit holds the typed filter; choosing an entry
// (from the list or the filtered pop-up) selects it and emits entryChosen.
//
// Object names: the drop-down is "searchableDropdown" unless renamed, its filter pop-up
// "searchableDropdownPopup".
class SearchableDropdown : public QComboBox {
    Q_OBJECT
public:
    explicit SearchableDropdown(QWidget* parent = nullptr);
    void setEntries(const QList<QPair<QString, QVariant>>& entries);
    // The same, each entry also found by its extra key (a product by its barcode); the
    // list shows only the texts.
    void setEntries(const QList<QPair<QString, QVariant>>& entries, const QStringList& extraKeys);
    // The entries' rows made ahead, on any thread (a large catalogue off the user
    // interface thread), for setItems.
    static QList<QStandardItem*> makeItems(const QList<QPair<QString, QVariant>>& entries, const QStringList& extraKeys);
    // Puts rows made by makeItems in place of the entries (taking them). What the user is
    // typing stays, filtered over the new entries; the choice made is cleared.
    void setItems(QList<QStandardItem*> items);
    // Data of the chosen entry; invalid while nothing is chosen.
    QVariant selectedData() const;
    // Chooses the entry carrying data (no signal); false when none does.
    bool selectData(const QVariant& data);
    void clearSelection();

    // Typing filters only after this many milliseconds without a key (0, the default:
    // at once), so a barcode scanner typing a code and Enter opens no pop-up on the way.
    void setFilterDelay(int ms);
    int filterDelay() const;

    // Filters the pop-up as if the text had been typed (tests, programmatic search).
    void setFilterText(const QString& text);
    // Texts that the current filter lets through, in list order.
    QStringList filteredTexts() const;

    // Lower case with the Turkish rules for I/ı and İ/i.
    static QString foldTurkish(const QString& text);

signals:
    void entryChosen(const QVariant& data);

private:
    void chooseSourceRow(int row);
    void applyFilter(const QString& text);

    QSortFilterProxyModel* m_filter;
    QCompleter* m_completer;
    QTimer* m_delay;
};
