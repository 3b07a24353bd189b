#pragma once
#include <QString>

// The one setting every server request uses: the REST server's base URL
// (https, host and port, no trailing slash). Read from the installation settings.
class Statics {
public:
    static QString baseUrl();

    // Why a base URL cannot be used, as the text the user and the log are given; empty
    // when it can. Only https with a host, without a user name or password, a query or a
    // fragment (a request path could not follow those), is accepted.
    static QString baseUrlProblem(const QString& url);
    static QString baseUrlProblem() { return baseUrlProblem(baseUrl()); }
};
