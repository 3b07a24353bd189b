#pragma once
#include "json_util.h"

// A sale-cancellation request.
struct Sayilar {
    qint64 id = 0;       // the movement's product id (h_urun)
    double sayi = 0;     // the movement's quantity (h_miktar)
    qint64 sts_id = 0;   // the movement's id (h_id)

    vura::Json toJson() const;
};
