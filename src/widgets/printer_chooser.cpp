/*
 * choose opens a dialog whose combo and YAZDIR button start disabled, spawns fill to ask the print
 * server, and waits until the dialog closes. fill replaces the placeholder with the queues and
 * enables both controls. Only the YAZDIR handler writes the shared optional, so İPTAL or any other
 * close returns nullopt.
 */
#include "printer_chooser.h"

#include "overlay_dialog.h"
#include "platform/document_printer.h"
#include "platform/printing.h"
#include "task_util.h"
#include "theme.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace printer_chooser {

namespace {

QCoro::Task<void> fill(QPointer<QComboBox> combo, QPointer<QPushButton> yazdir)
{
    const vura::Result<QStringList> adlar = co_await printing::printers();
    vura::Result<QString> varsayilan = QString();
    // The default printer is asked only after a list came, and it only preselects a queue that is
    // listed.
    if (adlar) varsayilan = co_await printing::defaultPrinter();
    if (!combo || !yazdir) co_return;
    combo->clear();
    if (!adlar || adlar->isEmpty()) {
        // An empty list and a failed query get different texts. Both leave the combo and YAZDIR
        // disabled, so the placeholder can never be chosen.
        combo->addItem(adlar ? QStringLiteral("Yazıcı bulunamadı") : print_spool::kNotAnswering);
        co_return;
    }
    for (const QString& ad : *adlar) combo->addItem(ad, ad);
    if (varsayilan && combo->findData(*varsayilan) >= 0) combo->setCurrentIndex(combo->findData(*varsayilan));
    combo->setEnabled(true);
    yazdir->setEnabled(true);
}

} // namespace

QCoro::Task<std::optional<QString>> choose(QWidget* host)
{
    // A fixed printer returns at once, without building a dialog.
    if (const QString sabit = document_printer::printerWithoutDialog(); !sabit.isEmpty()) co_return sabit;
    if (!host) co_return std::nullopt;
    auto* d = new OverlayDialog(host, QStringLiteral("Yazıcı Seçiniz"), true);
    d->setObjectName(QStringLiteral("printerChooser"));
    auto* combo = new QComboBox(d->card());
    combo->setObjectName(QStringLiteral("printerCombo"));
    combo->setMinimumWidth(360);
    combo->addItem(QStringLiteral("Yazıcılar aranıyor…"));
    combo->setEnabled(false);
    d->body()->addWidget(combo);
    QPushButton* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("printerCancel"));
    QPushButton* yazdir = d->addButton(QStringLiteral("YAZDIR"), QStringLiteral("printerPrint"), theme::titleRed(), Qt::white);
    yazdir->setEnabled(false);
    // The handler and this coroutine both read the result, so it lives on the heap, shared between
    // them.
    auto secilen = std::make_shared<std::optional<QString>>();
    QObject::connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    QObject::connect(yazdir, &QPushButton::clicked, d, [d, combo, secilen] {
        *secilen = combo->currentData().toString();
        d->closeDialog();
    });
    d->setDefaultButton(yazdir);
    d->open();
    // Spawned after open, so the dialog shows while the server query is still running.
    vura::spawn(fill(QPointer<QComboBox>(combo), QPointer<QPushButton>(yazdir)));
    co_await dialogs::waitClosed(d);
    co_return *secilen;
}

} // namespace printer_chooser
