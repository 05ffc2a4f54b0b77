#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

#include <initializer_list>
#include <map>
#include <utility>

namespace AppTest {

// A language catalogue of a few entries, installed while it lives: it answers the listed
// (context, key) pairs with their texts and leaves every other text untranslated, so a test
// sees which context and key a title is read through.
class CatalogueTranslator : public QTranslator {
public:
    using Entry = std::pair<std::pair<QString, QString>, QString>;

    CatalogueTranslator(std::initializer_list<Entry> entries) : entries_(entries.begin(), entries.end()) {
        QCoreApplication::installTranslator(this);
    }
    ~CatalogueTranslator() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        const auto found = entries_.find({QString::fromUtf8(context), QString::fromUtf8(sourceText)});
        return found == entries_.end() ? QString() : found->second;
    }
    bool isEmpty() const override { return false; }

private:
    std::map<std::pair<QString, QString>, QString> entries_;
};

}  // namespace AppTest
