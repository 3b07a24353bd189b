/*
 * Sends the verification code by e-mail. sendEmail checks the recipient, sender and host settings,
 * builds the whole MIME message in memory (a plain text part, plus an HTML part with inline PNG
 * icons), and hands it with the credentials to a blocking libcurl SMTPS transfer on a thread of
 * its own. The coroutine awaits a QFuture that the worker's QPromise fulfils. Workers sit in one
 * process-wide list under a mutex and mark themselves done; the next startTransfer or
 * finishPendingSends joins them. Each worker has an atomic flag that libcurl's progress callback
 * reads, so finishPendingSends can cancel a transfer.
 */
#include "mailer.h"

#include "log.h"
#include "settings.h"

#include <QDateTime>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QUuid>
#include <QCoro/QCoroFuture>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vura::mail {
namespace {

// Limits in seconds. The connect limit is part of the 90-second whole-transfer limit, not added to
// it.
constexpr long kConnectTimeoutSeconds = 20;
constexpr long kTransferTimeoutSeconds = 90;

const char* const kDisplayName = "Veltra Soft";
const char* const kSubject = "Veltra Vura Duvud";
const char* const kPlainText = "Bu e-posta Veltra Vura Duvud uygulamasından gönderildi.";

// A PNG icon to embed, found by the HTML through its Content-ID (cid).
struct InlineImage {
    QString cid;
    QByteArray png;
};

// What the worker thread hands back. Only server reply lines and curl's own texts: the
// commands we sent (AUTH with the password, the body with the code) are never kept.
struct TransferOutcome {
    bool sent = false;
    // watchReplies overwrites this with each incoming non-empty line, so it ends as the last line
    // the server sent.
    QString lastReply;      // the server's last reply line, e.g. "250 OK"
    long replyCode = 0;     // its numeric code (0: no reply)
    int curlCode = 0;
    QString curlError;
};

// Every field is a QByteArray, so the worker thread owns its own copy and nothing refers back to
// InstallSettings.
struct TransferJob {
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QByteArray sender;
    QByteArray recipient;
    QByteArray caBundle;   // empty: curl's default trust store only
    QByteArray message;
};

// A recipient is one bare address: anything that could add a header line or a second
// recipient is refused before a byte goes out.
bool isSingleAddress(const QString& a)
{
    // 254 characters is the longest address accepted. Every control character, the space, DEL and
    // each listed separator is refused, so a single character can neither end the header line nor
    // add a second recipient.
    if (a.isEmpty() || a.size() > 254) return false;
    for (const QChar c : a) {
        if (c.unicode() < 0x21 || c.unicode() == 0x7F) return false; // CR, LF, NUL, blanks
        if (QStringLiteral("<>,;:\"()[]\\").contains(c)) return false;
    }
    const int at = a.indexOf(QLatin1Char('@'));
    // Exactly one '@' with text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
    return at > 0 && at == a.lastIndexOf(QLatin1Char('@')) && at < a.size() - 1;
}

// Printable ASCII only (0x20 to 0x7E), which can go into a header unencoded.
bool isPlainAscii(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    return true;
}

// RFC 2047: non-ASCII header text as UTF-8 "B" encoded words, each under 76 characters
// and never splitting a character.
QByteArray headerText(const QString& text)
{
    if (isPlainAscii(text)) return text.toUtf8();
    QByteArrayList words;
    QByteArray chunk;
    for (int i = 0; i < text.size(); ++i) {
        QString ch = text.at(i);
        // A surrogate pair is kept together, so a character outside the BMP is never split between
        // two words.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size()) ch += text.at(++i);
        const QByteArray bytes = ch.toUtf8();
        // 45 bytes of UTF-8 become 60 Base64 characters. With the 12 characters of "=?UTF-8?B?"
        // and "?=", each word is 72 characters, under the 76 limit.
        if (chunk.size() + bytes.size() > 45) {
            words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty()) words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
    // The words are joined with a folding line break (CRLF and a space), so each word sits on its
    // own header line.
    return words.join("\r\n ");
}

QByteArray displayNameHeader(const QString& name, const QString& address)
{
    // ASCII names are quoted as they stand; any other name goes out as encoded words, which must
    // not be quoted.
    const QByteArray shown = isPlainAscii(name) ? '"' + name.toUtf8() + '"' : headerText(name);
    return shown + " <" + address.toUtf8() + '>';
}

// Base64 split into 76-character lines, each ending in CRLF. For example, 100 bytes give 136
// characters: one line of 76 and one of 60.
QByteArray base64Lines(const QByteArray& data)
{
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76) out += b.mid(i, 76) + "\r\n";
    return out;
}

// A random UUID makes each boundary unique, so it cannot appear in the Base64 body. The tag keeps
// the two nested boundaries apart.
QByteArray boundary(const char* tag)
{
    return QByteArray("=_vura_") + tag + '_' + QUuid::createUuid().toByteArray(QUuid::Id128);
}

QString htmlBody(const QString& code, const QList<std::pair<QString, QString>>& links,
                 const QList<InlineImage>& images)
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>");
    html += QStringLiteral("<h1>Mail Doğrulama Kodu</h1><h1>Kodunuz : ") + code.toHtmlEscaped()
            + QStringLiteral("</h1>");
    for (int i = 0; i < links.size(); ++i) {
        // The URL is HTML-escaped, because it comes from installation settings and goes into both
        // the href and the link text.
        const QString url = links[i].first.toHtmlEscaped();
        const QString& cid = links[i].second;
        // The icon is added only if its image was loaded; otherwise the link is shown as text
        // alone.
        QString img;
        for (const InlineImage& im : images)
            if (im.cid == cid)
                img = QStringLiteral("<img src=\"cid:") + cid
                      + QStringLiteral("\" width=\"20\" height=\"20\" alt=\"\" style=\"vertical-align:middle\"> ");
        html += QStringLiteral("<p><a href=\"") + url + QStringLiteral("\">") + img + url
                + QStringLiteral("</a></p>");
    }
    html += QStringLiteral("</body></html>");
    return html;
}

// The message is a multipart/alternative. Its first part is plain text. Its second is a
// multipart/related that holds the HTML and then each loaded PNG, each tied to its link by a
// Content-ID.
QByteArray buildMessage(const InstallSettings& s, const QString& sender, const QString& to, const QString& code)
{
    const QList<std::pair<QString, QString>> links{
        {s.webUrl, QStringLiteral("web@veltra.vura")},
        {s.instagramUrl, QStringLiteral("instagram@veltra.vura")},
        {s.facebookUrl, QStringLiteral("facebook@veltra.vura")},
    };
    // This table goes by index with links: entry i is the icon for links[i], and the loop below
    // takes its cid from links[i].second.
    const char* const resources[] = {":/assets/icons/web.png", ":/assets/icons/instagram_icon.png",
                                     ":/assets/icons/facebook_icon.png"};
    QList<InlineImage> images;
    for (int i = 0; i < 3; ++i) {
        // A missing picture only leaves its image out; the link still goes.
        QFile f(QString::fromLatin1(resources[i]));
        if (f.open(QIODevice::ReadOnly)) images.append({links[i].second, f.readAll()});
    }

    const QByteArray alt = boundary("alt");
    const QByteArray rel = boundary("rel");
    // The Message-ID's domain is the part of the sender after its '@'. isSingleAddress has already
    // required exactly one '@'.
    const QString domain = sender.mid(sender.indexOf(QLatin1Char('@')) + 1);

    QByteArray m;
    m += "From: " + displayNameHeader(QString::fromUtf8(kDisplayName), sender) + "\r\n";
    m += "To: <" + to.toUtf8() + ">\r\n";
    m += "Subject: " + headerText(QString::fromUtf8(kSubject)) + "\r\n";
    m += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8() + "\r\n";
    m += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) + '@' + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/alternative; boundary=\"" + alt + "\"\r\n\r\n";

    m += "--" + alt + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(QString::fromUtf8(kPlainText).toUtf8());

    m += "--" + alt + "\r\n";
    m += "Content-Type: multipart/related; type=\"text/html\"; boundary=\"" + rel + "\"\r\n\r\n";
    m += "--" + rel + "\r\n";
    m += "Content-Type: text/html; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    m += base64Lines(htmlBody(code, links, images).toUtf8());
    for (const InlineImage& im : images) {
        // The attachment name is the part of the cid before its '@', with ".png" added.
        const QByteArray file = im.cid.section(QLatin1Char('@'), 0, 0).toLatin1() + ".png";
        m += "--" + rel + "\r\n";
        m += "Content-Type: image/png; name=\"" + file + "\"\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-ID: <" + im.cid.toLatin1() + ">\r\n";
        m += "Content-Disposition: inline; filename=\"" + file + "\"\r\n\r\n";
        m += base64Lines(im.png);
    }
    m += "--" + rel + "--\r\n";
    m += "--" + alt + "--\r\n";
    return m;
}

// The system trust store plus the installation's extra CA bundle, as one PEM blob, so
// that adding a private CA never drops the public ones.
QByteArray caBundle(const QString& extraFile)
{
    // With no extra CA file, the job's bundle stays empty and transfer leaves curl's own trust
    // store in place.
    if (extraFile.isEmpty()) return {};
    QByteArray pem;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // Uses the CA path curl was built with. When curl reports none, it falls back to a common
    // Linux bundle path. A file that cannot be opened is simply left out.
    const char* systemBundle = info && info->cainfo ? info->cainfo : "/etc/ssl/certs/ca-certificates.crt";
    QFile sys(QString::fromLocal8Bit(systemBundle));
    if (sys.open(QIODevice::ReadOnly)) pem += sys.readAll() + '\n';
    QFile extra(extraFile);
    if (extra.open(QIODevice::ReadOnly)) pem += extra.readAll() + '\n';
    return pem;
}

// The read position inside the message, kept between libcurl's calls to readChunk.
struct UploadState {
    const QByteArray* data;
    qsizetype pos = 0;
};

// Copies as much as fits from the read position onward. When the message is used up it returns 0,
// which tells libcurl the upload has ended. For example, with room for 16384 bytes and 100 left,
// it copies 100; the next call copies 0.
size_t readChunk(char* buffer, size_t size, size_t count, void* userp)
{
    auto* st = static_cast<UploadState*>(userp);
    const size_t room = size * count;
    const size_t left = size_t(st->data->size() - st->pos);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, st->data->constData() + st->pos, n);
    st->pos += qsizetype(n);
    return n;
}

// Keeps only what the server said; outgoing lines (AUTH, the message) are ignored.
int watchReplies(CURL*, curl_infotype type, char* data, size_t size, void* userp)
{
    // Only lines from the server are kept. Outgoing data and curl's own notes are skipped, so the
    // AUTH line and the message body never reach lastReply.
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* last = static_cast<QString*>(userp);
    // One call may carry several reply lines, as in a multi-line EHLO answer. The last non-empty
    // one wins.
    const QStringList lines = QString::fromUtf8(data, qsizetype(size)).split(QLatin1Char('\n'));
    for (const QString& l : lines)
        if (!l.trimmed().isEmpty()) *last = l.trimmed();
    return 0;
}

// Called by libcurl about once a second and on progress; non-zero aborts the transfer.
int checkCancel(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Returning 1 makes curl_easy_perform stop with an aborted-by-callback error, so the outcome
    // has sent false.
    return static_cast<const std::atomic<bool>*>(userp)->load() ? 1 : 0;
}

TransferOutcome transfer(const TransferJob& job, const std::atomic<bool>& cancel)
{
    TransferOutcome out;
    CURL* curl = curl_easy_init();
    if (!curl) {
        out.curlCode = CURLE_FAILED_INIT;
        out.curlError = QStringLiteral("curl could not start");
        return out;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    UploadState upload{&job.message};
    // MAIL_RCPT needs a list. It holds the single checked address and is freed after the transfer.
    struct curl_slist* rcpt = curl_slist_append(nullptr, job.recipient.constData());

    curl_easy_setopt(curl, CURLOPT_URL, job.url.constData());
    // Only the smtps scheme is allowed, and TLS is required. With the peer and host checks, a job
    // cannot fall back to plain SMTP or to an unchecked certificate.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    struct curl_blob blob {};
    if (!job.caBundle.isEmpty()) {
        blob.data = const_cast<char*>(job.caBundle.constData());
        blob.len = size_t(job.caBundle.size());
        // CURL_BLOB_COPY makes curl keep its own copy, so a blob local to this function is enough.
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(curl, CURLOPT_USERNAME, job.user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, job.password.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, job.sender.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.message.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    // NOSIGNAL keeps libcurl from using signals for timeouts, which it must not do on a worker
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, watchReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &out.lastReply);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L); // feeds watchReplies; prints nothing itself
    // The progress callback is on only so that checkCancel is called during the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel);

    const CURLcode rc = curl_easy_perform(curl);
    // The last SMTP reply code, or 0 when no reply came (for example when the connection failed).
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.replyCode);
    out.sent = rc == CURLE_OK;
    out.curlCode = int(rc);
    // curl's detailed error buffer is preferred; the generic text for the code is used when the
    // buffer stays empty. On success the generic text of CURLE_OK is stored.
    out.curlError = QString::fromUtf8(errbuf[0] ? errbuf : curl_easy_strerror(rc));

    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return out;
}

// The worker threads. Each is joined: a finished one when the next send starts, the rest
// by finishPendingSends() at exit, so none is ever left running detached.
struct Worker {
    std::thread thread;
    std::atomic<bool> cancel{false};
    // The worker sets this last, under the mutex, after its promise is finished. reap and the
    // waiters in finishPendingSends read it under the same mutex.
    bool done = false;  // guarded by Workers::mutex
};

struct Workers {
    std::mutex mutex;
    std::condition_variable changed;
    std::list<std::shared_ptr<Worker>> all;

    // At process exit (when finishPendingSends() was not called): cancel and join, since a
    // joinable thread may not be destroyed.
    ~Workers()
    {
        // Runs at static destruction. Joining a thread that is still joinable is required, because
        // destroying one would call std::terminate.
        for (auto& w : all) w->cancel = true;
        for (auto& w : all)
            if (w->thread.joinable()) w->thread.join();
    }

    // Joins the workers that have finished; the caller holds no lock.
    void reap()
    {
        // Finished workers are moved out under the lock and joined after it is released. A thread
        // still waiting for the mutex would otherwise block against the join.
        std::list<std::shared_ptr<Worker>> finished;
        {
            std::lock_guard lock(mutex);
            for (auto it = all.begin(); it != all.end();) {
                if ((*it)->done) {
                    finished.push_back(*it);
                    it = all.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& w : finished)
            if (w->thread.joinable()) w->thread.join();
    }
};

Workers& workers()
{
    static Workers w;
    return w;
}

// libcurl blocks, so the exchange runs on its own thread; the UI thread awaits the result.
QFuture<TransferOutcome> startTransfer(TransferJob job)
{
    static std::once_flag once;
    // curl_global_init must run once before any handle is made. call_once does that even if two
    // sends start at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Workers& ws = workers();
    ws.reap();
    QPromise<TransferOutcome> promise;
    QFuture<TransferOutcome> future = promise.future();
    promise.start();
    auto worker = std::make_shared<Worker>();
    // The lock is held while the thread is created and added to the list. The thread's final lock
    // therefore waits until the worker is in the list, so done is never set on a worker the list
    // lacks.
    std::lock_guard lock(ws.mutex);
    // The lambda owns the job and the promise. The worker is shared with the list, so its cancel
    // flag stays valid for the transfer even after reap removes it.
    worker->thread = std::thread([&ws, worker, job = std::move(job), promise = std::move(promise)]() mutable {
        promise.addResult(transfer(job, worker->cancel));
        promise.finish();
        std::lock_guard lock(ws.mutex);
        worker->done = true;
        ws.changed.notify_all();
    });
    ws.all.push_back(std::move(worker));
    return future;
}

// Logs "Message not sent." and one line for each problem, and returns a report with sent false.
SendReport refused(QStringList problems)
{
    SendReport r;
    r.problems = std::move(problems);
    log::line(QStringLiteral("Message not sent."));
    for (const QString& p : r.problems) log::line(QStringLiteral("Problem: ") + p);
    return r;
}

} // namespace

// Counts the workers in the list not yet done. Finished workers that are not yet reaped are not
// counted.
int pendingSends()
{
    Workers& ws = workers();
    std::lock_guard lock(ws.mutex);
    int n = 0;
    for (const auto& w : ws.all) n += !w->done;
    return n;
}

void finishPendingSends(std::chrono::milliseconds grace)
{
    Workers& ws = workers();
    {
        std::unique_lock lock(ws.mutex);
        auto allDone = [&ws] {
            for (const auto& w : ws.all)
                if (!w->done) return false;
            return true;
        };
        // Waits up to grace for every worker to be done. If they are not, it cancels them all and
        // waits without a limit. A cancelled transfer ends at the next progress callback.
        if (!ws.changed.wait_for(lock, grace, allDone)) {
            for (const auto& w : ws.all) w->cancel = true;
            ws.changed.wait(lock, allDone);
        }
    }
    ws.reap();
}

QCoro::Task<SendReport> sendEmail(QString address, QString code)
{
    const InstallSettings& s = InstallSettings::get();
    // A blank sender setting falls back to the SMTP user name, which must then be an address
    // itself.
    const QString sender = s.smtpSender.isEmpty() ? s.smtpUser : s.smtpSender;
    if (!isSingleAddress(address))
        co_return refused({QStringLiteral("invalid-recipient: the recipient must be one plain e-mail address")});
    if (!isSingleAddress(sender))
        co_return refused({QStringLiteral("invalid-sender: the sender address setting is not one plain e-mail address")});
    // The host is used inside the URL, so an empty value, a '/', or non-ASCII text is refused
    // before any connection.
    if (s.smtpHost.isEmpty() || s.smtpHost.contains(QLatin1Char('/')) || !isPlainAscii(s.smtpHost))
        co_return refused({QStringLiteral("config: no usable SMTP host is set")});

    TransferJob job;
    job.url = "smtps://" + s.smtpHost.toUtf8() + ':' + QByteArray::number(s.smtpPort);
    job.user = s.smtpUser.toUtf8();
    job.password = s.smtpPassword.toUtf8();
    job.sender = sender.toUtf8();
    job.recipient = address.toUtf8();
    job.caBundle = caBundle(s.extraCaFile);
    job.message = buildMessage(s, sender, address, code);

    // On the calling thread the coroutine only suspends here. transfer runs on the worker, and the
    // coroutine resumes once the future has its result.
    const TransferOutcome out = co_await startTransfer(std::move(job));
    if (out.sent) {
        SendReport r;
        r.sent = true;
        r.report = out.lastReply.isEmpty() ? QStringLiteral("OK") : out.lastReply;
        log::line(QStringLiteral("Message sent: ") + r.report);
        co_return r;
    }
    QStringList problems;
    // The server's reply is reported only for codes of 400 and above. Its leading code is taken
    // off and written once: a code 535 with the reply "535 5.7.8 Bad credentials" becomes "535:
    // 5.7.8 Bad credentials".
    if (out.replyCode >= 400 && !out.lastReply.isEmpty()) {
        QString text = out.lastReply;
        if (text.startsWith(QString::number(out.replyCode))) text = text.mid(3).trimmed();
        problems << QString::number(out.replyCode) + QStringLiteral(": ") + text;
    }
    // The curl line is always added, so even a failure before any server reply gives at least one
    // problem.
    problems << QStringLiteral("curl-") + QString::number(out.curlCode) + QStringLiteral(": ") + out.curlError;
    co_return refused(problems);
}

} // namespace vura::mail
