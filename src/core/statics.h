#pragma once
#include <QString>

// The one setting every server request uses: the REST server's base URL
// (https, host and port, no trailing slash). Read from the installation settings.
class Statics {
public:
    static QString baseUrl();
};
