/*
 * Sets libavutil's process-wide log level once and turns its error codes into text.
 */
#include "platform/FfmpegLog.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

void quietFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

std::string ffmpegErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    // Unknown codes fill the buffer too, with a generic message.
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}
