/*
 * Talks to the CUPS print server over IPP. It fetches the printer list, the default printer, a
 * printer's readiness and paper, and it submits, watches and cancels PDF jobs. Each public call
 * opens its own Connection, whose deadline bounds every wait. exchange() turns a missing
 * connection, no reply or a late reply into kNotAnswering. ready() and status() share
 * printerAttributes() and printerDown(), so both judge a stopped or offline printer the same way.
 */
#include "print_spool.h"

#include <QDeadlineTimer>

#include <cups/cups.h>
#include <cups/pwg.h>

#include <memory>

namespace print_spool {

namespace {

// Gives up a wait once the exchange's deadline has passed (libcups asks again every
// `timeout` seconds while it waits for the server).
int keepWaiting(http_t*, void* deadline)
{
    // Returning 0 tells libcups to stop waiting; returning 1 lets it go on.
    return static_cast<QDeadlineTimer*>(deadline)->hasExpired() ? 0 : 1;
}

// One connection to the print server whose every wait ends at the deadline.
class Connection {
public:
    // The deadline starts here, so connecting and every later request share one time budget of at
    // least 1 ms.
    explicit Connection(int timeoutMs) : m_deadline(qMax(1, timeoutMs))
    {
        int cancel = 0;
        // libcups keeps its server per thread from the first call: read it anew, so a pool
        // thread follows $CUPS_SERVER or client.conf changed since.
        cupsSetServer(nullptr);
        m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, qMax(1, timeoutMs), &cancel);
        // libcups calls keepWaiting every 0.2 s while it waits, so a wait ends at most about 0.2 s
        // after the deadline.
        if (m_http) httpSetTimeout(m_http, 0.2, keepWaiting, &m_deadline);
    }
    ~Connection()
    {
        if (m_http) httpClose(m_http);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* http() const { return m_http; }
    bool expired() const { return m_deadline.hasExpired(); }

private:
    QDeadlineTimer m_deadline;
    http_t* m_http = nullptr;
};

using Reply = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

QByteArray printerUri(const QString& printer)
{
    // Always addresses the local server's /printers/ path. HTTP_URI_CODING_ALL escapes the name,
    // so spaces and non-ASCII letters survive.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     printer.toUtf8().constData());
    return QByteArray(uri);
}

ipp_t* request(ipp_op_t op, const QString& printer)
{
    ipp_t* r = ippNewRequest(op);
    // Server-wide operations, such as the printer list, pass an empty name and get no printer-uri.
    if (!printer.isEmpty())
        ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri(printer).constData());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return r;
}

// Sends a request; a reply only when the server answered in time.
vura::Result<Reply> exchange(Connection& c, ipp_t* req, const char* resource)
{
    // req is freed on both paths: here when there is no connection, otherwise by cupsDoRequest.
    if (!c.http()) {
        ippDelete(req);
        return vura::Failure(kNotAnswering);
    }
    Reply reply(cupsDoRequest(c.http(), req, resource), &ippDelete);  // frees req
    // A reply that arrives after the deadline still counts as no answer, and Reply frees it.
    if (!reply || c.expired()) return vura::Failure(kNotAnswering);
    return reply;
}

QString words(ipp_attribute_t* a)
{
    QStringList out;
    // A null attribute gives an empty string; several values come back as "a,b".
    for (int i = 0; a && i < ippGetCount(a); ++i) out << QString::fromUtf8(ippGetString(a, i, nullptr));
    return out.join(QLatin1Char(','));
}

// Printer states that mean nothing will print until someone acts.
bool printerDown(ipp_t* reply)
{
    ipp_attribute_t* state = ippFindAttribute(reply, "printer-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) return true;
    ipp_attribute_t* reasons = ippFindAttribute(reply, "printer-state-reasons", IPP_TAG_KEYWORD);
    // Example: "media-empty-error" counts as down, while "media-empty-warning" does not.
    for (int i = 0; reasons && i < ippGetCount(reasons); ++i) {
        const QByteArray r(ippGetString(reasons, i, nullptr));
        // "-report"/"-warning" suffixes say the same thing less urgently; "-error" is the same.
        for (const char* down : {"offline", "media-empty", "media-needed", "paused", "shutdown", "stopped"})
            if (r.startsWith(down) && !r.endsWith("-warning")) return true;
    }
    return false;
}

vura::Result<Reply> printerAttributes(Connection& c, const QString& printer)
{
    ipp_t* req = request(IPP_OP_GET_PRINTER_ATTRIBUTES, printer);
    static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
                                         "media-default", "media-col-default"};
    // The reply carries just these attributes, which is all that ready(), paper() and status()
    // read.
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)), nullptr, wanted);
    auto reply = exchange(c, req, "/");
    if (!reply) return reply.failure();
    const ipp_status_t st = ippGetStatusCode(reply->get());
    // An unknown printer gets its own text. Any other status above the successful range is treated
    // as no answer.
    if (st == IPP_STATUS_ERROR_NOT_FOUND) return vura::Failure(QStringLiteral("Yazıcı bulunamadı: ") + printer);
    if (st > IPP_STATUS_OK_EVENTS_COMPLETE) return vura::Failure(kNotAnswering);
    return reply;
}

} // namespace

vura::Result<QStringList> printers(int timeoutMs)
{
    Connection c(timeoutMs);
    ipp_t* req = request(IPP_OP_CUPS_GET_PRINTERS, QString());
    static const char* const wanted[] = {"printer-name"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    auto reply = exchange(c, req, "/");
    if (!reply) return reply.failure();
    QStringList names;
    // Each printer-name attribute in the reply is one printer, in the server's order.
    for (ipp_attribute_t* a = ippFindAttribute(reply->get(), "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(reply->get(), "printer-name", IPP_TAG_NAME))
        names << QString::fromUtf8(ippGetString(a, 0, nullptr));
    return names;
}

vura::Result<QString> defaultPrinter(int timeoutMs)
{
    Connection c(timeoutMs);
    auto reply = exchange(c, request(IPP_OP_CUPS_GET_DEFAULT, QString()), "/");
    if (!reply) return reply.failure();
    ipp_attribute_t* a = ippFindAttribute(reply->get(), "printer-name", IPP_TAG_NAME);
    // A server with no default printer gives an empty name rather than a failure.
    return a ? QString::fromUtf8(ippGetString(a, 0, nullptr)) : QString();
}

vura::Status ready(const QString& printer, int timeoutMs)
{
    if (printer.isEmpty()) return vura::Failure(QStringLiteral("Yazıcı seçilmemiş"));
    Connection c(timeoutMs);
    auto reply = printerAttributes(c, printer);
    if (!reply) return reply.failure();
    ipp_attribute_t* accepting = ippFindAttribute(reply->get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A printer that does not say whether it accepts jobs is taken as accepting.
    if (printerDown(reply->get()) || (accepting && !ippGetBoolean(accepting, 0))) return vura::Failure(kNotAnswering);
    return vura::Unit{};
}

vura::Result<QSizeF> paper(const QString& printer, int timeoutMs)
{
    Connection c(timeoutMs);
    auto reply = printerAttributes(c, printer);
    if (!reply) return reply.failure();
    // Dimensions are in hundredths of a millimetre.
    const auto points = [](int hmm) { return hmm / 100.0 * 72.0 / 25.4; };
    // The media-col-default size is tried first. A missing size, or a width of zero or less, falls
    // through to the media-default name.
    if (ipp_attribute_t* col = ippFindAttribute(reply->get(), "media-col-default", IPP_TAG_BEGIN_COLLECTION)) {
        ipp_t* media = ippGetCollection(col, 0);
        if (ipp_attribute_t* size = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION)) {
            ipp_t* s = ippGetCollection(size, 0);
            ipp_attribute_t* x = ippFindAttribute(s, "x-dimension", IPP_TAG_INTEGER);
            ipp_attribute_t* y = ippFindAttribute(s, "y-dimension", IPP_TAG_INTEGER);
            if (x && y && ippGetInteger(x, 0) > 0) return QSizeF(points(ippGetInteger(x, 0)), points(ippGetInteger(y, 0)));
        }
    }
    if (ipp_attribute_t* name = ippFindAttribute(reply->get(), "media-default", IPP_TAG_ZERO)) {
        // Looks up a PWG media name such as "iso_a4_210x297mm" in the libcups table; its width and
        // length are in the same hundredths.
        if (pwg_media_t* m = pwgMediaForPWG(ippGetString(name, 0, nullptr)))
            return QSizeF(points(m->width), points(m->length));
    }
    // Returns an empty size when the printer names no paper; fit() then prints A4 as it is.
    return QSizeF();
}

vura::Result<int> submit(const QString& printer, const QByteArray& pdf, const QString& title, const QString& media,
                         int timeoutMs)
{
    Connection c(timeoutMs);
    if (!c.http()) return vura::Failure(kNotAnswering);
    cups_option_t* options = nullptr;
    int count = 0;
    // An empty media leaves the choice of paper to the printer.
    if (!media.isEmpty()) count = cupsAddOption("media", media.toUtf8().constData(), count, &options);
    const QByteArray name = printer.toUtf8();
    const QByteArray docTitle = title.toUtf8();
    const int job = cupsCreateJob(c.http(), name.constData(), docTitle.constData(), count, options);
    bool sent = false;
    // Creating the job, starting the document, writing the data and finishing must all succeed
    // before the deadline for the job to count as sent.
    if (job > 0 && !c.expired() &&
        cupsStartDocument(c.http(), name.constData(), job, docTitle.constData(), CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE) {
        sent = cupsWriteRequestData(c.http(), pdf.constData(), size_t(pdf.size())) == HTTP_STATUS_CONTINUE &&
               cupsFinishDocument(c.http(), name.constData()) <= IPP_STATUS_OK_EVENTS_COMPLETE && !c.expired();
    }
    // The options are freed on every path.
    cupsFreeOptions(count, options);
    if (job <= 0) {
        // cupsLastError holds the status of the failed job creation.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return vura::Failure(QStringLiteral("Yazıcı bulunamadı: ") + printer);
        return vura::Failure(kNotAnswering);
    }
    if (!sent) {
        // Half a job must not print later: it goes (as far as the server still answers).
        Connection again(timeoutMs);
        if (again.http()) cupsCancelJob2(again.http(), name.constData(), job, 0);
        return vura::Failure(kNotAnswering);
    }
    // The job id, later passed to status() and cancel().
    return job;
}

vura::Result<JobStatus> status(const QString& printer, int job, int timeoutMs)
{
    Connection c(timeoutMs);
    ipp_t* req = request(IPP_OP_GET_JOB_ATTRIBUTES, printer);
    ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    static const char* const wanted[] = {"job-state", "job-state-reasons"};
    ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)), nullptr, wanted);
    auto reply = exchange(c, req, "/");
    if (!reply) return reply.failure();
    ipp_attribute_t* state = ippFindAttribute(reply->get(), "job-state", IPP_TAG_ENUM);
    if (!state) return vura::Failure(kNotAnswering);
    JobStatus out;
    out.detail = words(ippFindAttribute(reply->get(), "job-state-reasons", IPP_TAG_KEYWORD));
    // A completed job counts as printed; stopped, cancelled and aborted jobs count as failed.
    switch (ippGetInteger(state, 0)) {
    case IPP_JSTATE_COMPLETED: out.state = JobState::Printed; return out;
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED: out.state = JobState::Failed; return out;
    // Pending, held and processing jobs leave state as JobStatus starts it.
    default: break;
    }
    // Waiting: but on a printer that is stopped, offline or out of paper it waits for a person.
    auto printerReply = printerAttributes(c, printer);
    if (printerReply && printerDown(printerReply->get())) {
        out.state = JobState::Failed;
        // detail gains the printer's reasons after " printer:".
        out.detail += QStringLiteral(" printer:") + words(ippFindAttribute(printerReply->get(), "printer-state-reasons", IPP_TAG_KEYWORD));
    }
    return out;
}

vura::Status cancel(const QString& printer, int job, int timeoutMs)
{
    Connection c(timeoutMs);
    if (!c.http()) return vura::Failure(kNotAnswering);
    // With purge set to 0, the job is cancelled but kept in the server's job history.
    const ipp_status_t st = cupsCancelJob2(c.http(), printer.toUtf8().constData(), job, 0);
    // A job that printed or went meanwhile cannot be cancelled, and need not be.
    if (st <= IPP_STATUS_OK_EVENTS_COMPLETE || st == IPP_STATUS_ERROR_NOT_POSSIBLE || st == IPP_STATUS_ERROR_NOT_FOUND)
        return vura::Unit{};
    return vura::Failure(kNotAnswering);
}

} // namespace print_spool
