#pragma once

#include "app/remote/RemoteAudioSink.h"

#include <string>
#include <string_view>

// What the remote control asks of the WebRTC peer of one phone connection: `RemotePeer` is the
// real one, tests hand in a peer that records what it is sent. Main thread, except the audio
// calls of `RemoteAudioSink`, which come from the streamer's thread.
class RemoteControlPeer : public RemoteAudioSink {
public:
    // One control message, as text; lost while "control" is not open.
    virtual void send(std::string_view data) = 0;
    // The phone's choice of audio path: the "audio" channel (true) or the media track.
    virtual void setAudioByChannel(bool byChannel) = 0;
    // The phone's answer and candidates; throw for one that cannot be applied.
    virtual void setRemoteDescription(const std::string& type, const std::string& sdp) = 0;
    virtual void addRemoteCandidate(const std::string& candidate, const std::string& mid) = 0;
    // Takes the connection down; no event follows.
    virtual void close() = 0;
};
