/*
 * Hands jobs to Qt as queued calls on the application object, so each runs when that object's
 * thread next processes its events.
 */
#include "app/document/MainThreadPoster.h"

#include "config/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

void installMainThreadPoster() {
    QPointer<QCoreApplication> application = QCoreApplication::instance();
    MainThread::setPoster([application](MainThread::Job job) {
        QCoreApplication* target = application.data();
        // Checked per job, because the stored poster can outlive the application.
        if (!target) return;
        QMetaObject::invokeMethod(target, std::move(job), Qt::QueuedConnection);
    });
}

MainThreadPosting::MainThreadPosting() {
    installMainThreadPoster();
}

MainThreadPosting::~MainThreadPosting() {
    MainThread::setPoster({});
}
