#pragma once
#include <QComboBox>
#include <QVariant>

// A drop-down over records whose list can be filtered by typing (case-insensitive,
// anywhere in the text, Turkish letters folded correctly). Each entry carries its
// record index or id as data.
class SearchableDropdown : public QComboBox {
    Q_OBJECT
public:
    explicit SearchableDropdown(QWidget* parent = nullptr);
    void setEntries(const QList<QPair<QString, QVariant>>& entries);
    QVariant selectedData() const;
signals:
    void entryChosen(const QVariant& data);
};
