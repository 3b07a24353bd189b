#pragma once
// Product tiles of the quick-sale screen. MenuItemCard paints one tile (a grey picture
// area with a generic food icon, the name in bold cut with an ellipsis, the caption
// "CATEGORY:"); the tiles are rows of a list model shown by a list view in icon mode, so
// only the tiles in sight are ever painted, whatever the size of the catalogue.
#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <vector>

class UrunKatalogu;

// The shown products: positions into the catalogue.
class UrunKartModeli : public QAbstractListModel {
    Q_OBJECT
public:
    enum Rol { UrunSirasi = Qt::UserRole + 1 };
    explicit UrunKartModeli(const UrunKatalogu* katalog, QObject* parent = nullptr)
        : QAbstractListModel(parent), m_katalog(katalog) {}
    void setSiralar(std::vector<int> siralar);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    int siraOf(int row) const { return m_siralar[size_t(row)]; }

private:
    const UrunKatalogu* m_katalog;
    std::vector<int> m_siralar;
};

class MenuItemCard : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setTileSize(int px) { m_size = px; }

private:
    int m_size = 150;
};
