/*
 * Sends a rendered slip to the chosen printer in a coroutine and reports what came of it on the
 * window. fisYazdir reads the settings, renders the rows at the stored paper width and starts
 * yazdir with no job to cancel. yazdir cancels a waiting job first when it is given one, prints,
 * and for a printer that does not answer offers a retry that carries the new job number, so each
 * retry cancels the job before it. A window closed meanwhile ends the run without a message.
 */
#include "fis_yazdirma.h"

#include "log.h"
#include "platform/printing.h"
#include "platform/slip_printer.h"
#include "task_util.h"
#include "widgets/snackbar.h"

#include <QPointer>
#include <QWidget>

namespace satis {

namespace {

QCoro::Task<void> yazdir(QPointer<QWidget> pencere, slip_printer::Slip fis, QString yazici, int bekleyen)
{
    if (bekleyen > 0) {
        // The late job goes first: a printer that wakes up prints one slip, not two.
        const vura::Status iptal = co_await printing::cancel(yazici, bekleyen);
        if (!iptal.ok()) {
            vura::log::line(QStringLiteral("Fiş işi iptal edilemedi: ") + yazici + QLatin1Char('-') + QString::number(bekleyen));
            // The window is gone: the failure stays in the log only, with no retry offered.
            if (!pencere) co_return;
            const auto tekrar = [pencere, fis, yazici, bekleyen] { vura::spawn(yazdir(pencere, fis, yazici, bekleyen)); };
            snackbar::redWithAction(pencere, kFisYazdirilamadi, kTekrarYazdir, QStringLiteral("tekrarYazdirButton"), tekrar);
            co_return;
        }
    }
    const printing::Outcome sonuc = co_await printing::print(yazici, fis.pdf, QStringLiteral("Fiş"), fis.media);
    if (!pencere) co_return;
    if (sonuc.printed) {
        snackbar::green(pencere, kFisYazdirildi, 2);
        co_return;
    }
    vura::log::line(QStringLiteral("Fiş yazdırılamadı: ") + yazici + QStringLiteral(" (") + sonuc.error + QLatin1Char(')'));
    if (sonuc.error != print_spool::kNotAnswering) {
        // No such printer: another try would say the same.
        snackbar::red(pencere, sonuc.error, 4);
        co_return;
    }
    // The failed job's number goes into the retry, so pressing it cancels this job before printing
    // again.
    const int is = sonuc.job;
    const auto tekrar = [pencere, fis, yazici, is] { vura::spawn(yazdir(pencere, fis, yazici, is)); };
    snackbar::redWithAction(pencere, kFisYazdirilamadi, kTekrarYazdir, QStringLiteral("tekrarYazdirButton"), tekrar);
}

} // namespace

void fisYazdir(QWidget* ekran, const FisGirdisi& g)
{
    if (!ekran) return;
    const FisAyarlari ayar = FisAyarlari::oku();
    if (ayar.yazici.isEmpty()) {
        snackbar::red(ekran, QStringLiteral("Fiş yazıcısı seçilmemiş"), 4);
        return;
    }
    // A copy, so the stored paper width overrides whatever width the caller set.
    FisGirdisi girdi = g;
    girdi.genislikMm = ayar.genislikMm;
    vura::spawn(yazdir(QPointer<QWidget>(ekran->window()), slip_printer::render(fisSatirlari(girdi), ayar.genislikMm), ayar.yazici, 0));
}

} // namespace satis
