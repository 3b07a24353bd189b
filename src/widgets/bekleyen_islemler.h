#pragma once
// What the outbox still holds, for the cashier to see at any time: the indicator
// "Bekleyen işlem: N" (gone when nothing waits) and the list of waiting and failed writes
// with "ŞİMDİ DENE" (the chosen write now, or all when none is chosen) and "SİL" (the
// chosen write the server refused, after a confirmation).
//
// Object names: the indicator "bekleyenIslemButton"; the list dialog "bekleyenIslemlerDialog"
// with its table "bekleyenIslemlerTablo", the buttons "simdiDeneButton", "bekleyenSilButton"
// and "bekleyenKapatButton", and the text "bekleyenBosText" when the list is empty.
#include <QPushButton>

class OverlayDialog;
class QTableWidget;

namespace vura::outbox {
class Outbox;
}

class BekleyenIslemGostergesi : public QPushButton {
    Q_OBJECT
public:
    // Follows `outbox` (the program's own when null). Hidden while it holds nothing for
    // the logged-in user; red while any write has failed. A press opens the list.
    explicit BekleyenIslemGostergesi(QWidget* parent = nullptr, vura::outbox::Outbox* outbox = nullptr);

    void refresh();

private:
    vura::outbox::Outbox* m_outbox;
};

namespace bekleyen_islemler {

// Opens the list of the logged-in user's waiting and failed writes over host: product,
// kind, quantity, time recorded, state and last error; it follows the outbox while open.
OverlayDialog* listeyiAc(QWidget* host, vura::outbox::Outbox* outbox = nullptr);

// Fills a table with the outbox's list (the dialog's content, reused by its refresh).
void tabloyuDoldur(QTableWidget* table, vura::outbox::Outbox& outbox);

} // namespace bekleyen_islemler
