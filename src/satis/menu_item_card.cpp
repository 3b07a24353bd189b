/*
 * Shows catalogue products as tiles. UrunKartModeli is a flat list model whose rows are positions
 * into the catalogue: each row yields the product's name for display and tooltip, and its position
 * for the UrunSirasi role. MenuItemCard paints each row as a white rounded card with a grey
 * picture area and a cached food icon, then the bold name cut to fit and a caption. Its sizeHint
 * is a square of the tile size, 150 unless setTileSize changes it.
 */
#include "menu_item_card.h"

#include "urun_katalogu.h"
#include "widgets/glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

void UrunKartModeli::setSiralar(std::vector<int> siralar)
{
    // The same tiles (a refresh that changed a stock or a price): redrawn, not laid out
    // again, so a large catalogue does not stop the screen.
    if (!m_siralar.empty() && siralar == m_siralar) {
        // Only reached when the list is non-empty, so index(size - 1) is a real row. An empty list
        // always takes the reset path, even when the old one was empty too.
        emit dataChanged(index(0), index(int(m_siralar.size()) - 1));
        return;
    }
    beginResetModel();
    m_siralar = std::move(siralar);
    endResetModel();
}

int UrunKartModeli::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : int(m_siralar.size());
}

QVariant UrunKartModeli::data(const QModelIndex& index, int role) const
{
    // A row past the end returns an empty QVariant, so a view asking during a reset gets nothing.
    if (!index.isValid() || index.row() >= int(m_siralar.size())) return {};
    const int sira = m_siralar[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return m_katalog->at(sira).u_adi;
    case UrunSirasi: return sira;
    default: return {};
    }
}

namespace {

QPixmap foodIcon(int size)
{
    // The key includes the size, so each icon size is cached on its own. If the cache evicts an
    // entry, it is simply rendered and inserted again.
    const QString key = QStringLiteral("satis-food-%1").arg(size);
    QPixmap pm;
    if (!QPixmapCache::find(key, &pm)) {
        pm = glyphs::pixmap(glyphs::Glyph::Food, QColor(0x75, 0x75, 0x75), size);
        QPixmapCache::insert(key, pm);
    }
    return pm;
}

} // namespace

void MenuItemCard::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Each side shrinks by 8, so two neighbouring tiles leave 8 + 8 = 16 pixels between their
    // cards.
    const QRectF card = QRectF(option.rect).adjusted(8, 8, -8, -8);  // 16 between tiles
    const bool hover = option.state & QStyle::State_MouseOver;
    QPainterPath shape;
    shape.addRoundedRect(card, 12, 12);
    p->fillPath(shape, Qt::white);
    p->setPen(QPen(hover ? QColor(0x2E, 0x9E, 0x44) : QColor(0xDD, 0xDD, 0xDD), hover ? 2 : 1));
    p->drawPath(shape);

    const qreal textArea = 46;
    // The picture takes what the 46-pixel text area leaves, never less than 10. With the default
    // 150 tile the card is 134 high, so the picture is 88 high.
    const QRectF picture(card.left(), card.top(), card.width(), qMax<qreal>(10, card.height() - textArea));
    QPainterPath top;
    top.addRoundedRect(picture.adjusted(6, 6, -6, 0), 8, 8);
    p->fillPath(top, QColor(0xEE, 0xEE, 0xEE));
    // 45% of the picture's shorter side: 134 by 88 gives 39 pixels. It is centred and drawn 3
    // pixels low, and icons of 4 pixels or less are skipped.
    const int icon = int(qMin(picture.width(), picture.height()) * 0.45);
    if (icon > 4) p->drawPixmap(QPointF(picture.center().x() - icon / 2.0, picture.center().y() - icon / 2.0 + 3), foodIcon(icon));

    QFont name = option.font;
    name.setBold(true);
    name.setPixelSize(13);
    p->setFont(name);
    p->setPen(QColor(0x21, 0x21, 0x21));
    // 4 pixels under the picture, the 20-pixel name row and the 16-pixel caption row come to 40,
    // inside the 46 set aside.
    const QRectF nameBox(card.left() + 10, picture.bottom() + 4, card.width() - 20, 20);
    p->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, int(nameBox.width())));
    QFont caption = option.font;
    caption.setPixelSize(11);
    p->setFont(caption);
    p->setPen(QColor(0x9E, 0x9E, 0x9E));
    p->drawText(QRectF(card.left() + 10, nameBox.bottom(), card.width() - 20, 16), Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("CATEGORY:"));
    // Undoes the font, pen and antialiasing changes, so the view's next item starts from its own
    // painter state.
    p->restore();
}

QSize MenuItemCard::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return QSize(m_size, m_size); }
