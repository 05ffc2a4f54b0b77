#pragma once

#include "tags/TagWriter.h"

// True when `operation` throws the tag writer's refusal of a file it does not support.
inline bool refused(const auto& operation) {
    try {
        operation();
    } catch (const TagWriter::Failure& failure) {
        return failure.failureCase == TagWriter::Failure::Case::unsupported;
    }
    return false;
}
