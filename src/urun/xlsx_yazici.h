#pragma once
// Writes a one-sheet xlsx workbook with libxlsxwriter: no widgets, no server.
// The file appears complete or not at all: the workbook is written beside the target
// under a temporary name and then renamed over it, so a failed export never leaves a
// half-written file in place of an earlier one.
#include "result.h"

#include <QString>

struct lxw_workbook;
struct lxw_worksheet;

namespace xlsx {

class Yazici {
public:
    // Folders missing on the way to hedefYol are created.
    Yazici(const QString& hedefYol, const QString& sayfaAdi);
    ~Yazici();
    Yazici(const Yazici&) = delete;
    Yazici& operator=(const Yazici&) = delete;

    // Rows and columns from 0. Rows are written in order (row by row keeps memory flat
    // for a large catalogue). A non-finite number leaves its cell empty.
    void metin(int satir, int sutun, const QString& deger);
    void sayi(int satir, int sutun, double deger);

    // Finishes the workbook and puts it in place; the first failure on the way if any.
    vura::Status bitir();

private:
    void hata(const QString& ne);

    QString m_hedef;
    QString m_gecici;
    lxw_workbook* m_kitap = nullptr;
    lxw_worksheet* m_sayfa = nullptr;
    QString m_hata;
    bool m_bitti = false;
};

} // namespace xlsx
