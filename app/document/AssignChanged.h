#pragma once

#include <QObject>

#include <utility>

// Sets an observed field of `object` and emits its change signal, only when the value really
// changed: the models' observers hear of real changes only.
template <typename Object, typename T, typename Signal>
void assignChanged(Object* object, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(object->*signal)();
}
