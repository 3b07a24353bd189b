#pragma once
#include <QString>

namespace vura {

// Values fixed per installation, read once from the installation settings file.
//
// Location: $VURA_SETTINGS when set, otherwise "veltra/vura-duvud.ini" in the platform's
// configuration folders (user first, then system, e.g. ~/.config and /etc/xdg).
// Every key may be overridden by an environment variable VURA_<KEY in upper case>
// (VURA_BASE_URL, VURA_SMTP_PASSWORD, ...), which is how tests point at their peers.
// Secrets (passwords, the deletion code) have no built-in value and are never logged.
struct InstallSettings {
    QString baseUrl;          // base_url: https://host:port of the REST server, no trailing slash
    QString tcmbHost;         // tcmb_host: host (optionally :port) of the central bank bulletin
    QString smtpHost;         // smtp_host
    int smtpPort = 465;       // smtp_port: implicit TLS
    QString smtpUser;         // smtp_user: also the sender address unless smtp_sender is set
    QString smtpSender;       // smtp_sender
    QString smtpPassword;     // smtp_password (secret)
    QString demoUser;         // demo_user
    QString demoPassword;     // demo_password (secret)
    QString deletionCode;     // deletion_code (secret)
    QString webUrl;           // web_url
    QString instagramUrl;     // instagram_url
    QString facebookUrl;      // facebook_url
    QString privacyUrl;       // privacy_url
    QString kvkkUrl;          // kvkk_url
    QString supportTel;       // support_tel
    QString shopName;         // shop_name: printed at the top of the sales slip
    QString extraCaFile;      // extra_ca_file: one more trusted CA bundle (PEM)
    // offline_login_days: how many days after the last online login on this till a user
    // may still log in while the server cannot be reached; 0 turns offline login off.
    // A value that is not a whole number >= 0 gives the default.
    int offlineLoginDays = 7;
    // connect_timeout: seconds a request may take to reach the server (connection and TLS
    // handshake); request_timeout: seconds without any reply byte after which a request
    // counts as unanswered (a long list read goes on while bytes keep arriving). A value
    // that is not a whole number >= 1 gives the default.
    int connectTimeout = 5;
    int requestTimeout = 15;
    QString sourceFile;       // which file was read (empty when none)

    // Reads the file and environment; cached for the process after the first call.
    static const InstallSettings& get();
    // Forgets the cached values so that the next get() reads again (tests).
    static void reload();
    // Path of the file that get() reads (existing or not).
    static QString filePath();
};

} // namespace vura
