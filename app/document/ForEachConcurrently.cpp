/*
 * Makes the shared background pool on first use and never destroys it.
 */
#include "app/document/ForEachConcurrently.h"

QThreadPool& backgroundPool() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(64);
        made->setExpiryTimeout(30000);
        return made;
    }();
    return *pool;
}
