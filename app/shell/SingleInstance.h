#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// Keeps the application to one process per user: the first launch listens on a socket in the
// private runtime folder; a later launch hands the paths of its command line to it and ends.
// Only peers of this very user are heard (SO_PEERCRED); anyone else's connection is closed
// unread. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // "<runtime folder>/app.ravelmint.Ravelmint.sock". Throws the runtime folder's failure.
    static QString standardPath();

    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `paths` (absolute) to the process listening at `path`; true when one took them
    // within `seconds`, false when none listens (a stale socket file counts as none).
    static bool handOver(const QString& path, const QStringList& paths, double seconds = 2);

    // Starts listening, replacing a stale socket file; false when the socket cannot be made.
    bool listen();
    bool isListening() const;

signals:
    // A later launch asked to open `paths` (possibly none: it was only started again).
    void openRequested(const QStringList& paths);
    // A connection from a process of another user was closed unread.
    void peerRefused();

private:
    void accept();
    void receive(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_;
};
