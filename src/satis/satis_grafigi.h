#pragma once
// "Satış Grafiği": the sales of a date range as a picture, from the movements report's
// range query: revenue per day as bars (one series per currency), the ten best-selling
// products by quantity, and the day totals beside them.
#include "satis_grafigi_kurallari.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QWidget>

class QLabel;
class QListWidget;
class QVBoxLayout;
class QChartView;

class SatisGrafigi : public QWidget {
    Q_OBJECT
public:
    SatisGrafigi(qint64 kullaniciId, QDate bas, QDate bit, QWidget* parent = nullptr);

    // Reads the range from the server and draws it; a failure is said in red.
    QCoro::Task<void> yukle();
    const satis_grafigi::Ozet& ozet() const { return m_ozet; }

signals:
    void yuklendi();

private:
    void _ciz();

    qint64 m_kullaniciId;
    QDate m_bas, m_bit;
    satis_grafigi::Ozet m_ozet;
    QChartView* m_ciroGrafigi = nullptr;
    QChartView* m_urunGrafigi = nullptr;
    QListWidget* m_toplamlar = nullptr;
    QLabel* m_durum = nullptr;
};
