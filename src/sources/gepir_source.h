#pragma once

#include "gepir/gepir_config.h"
#include "platform/system_config.h"
#include "sources/source.h"

namespace lintavo {

class SettingsModel;
class TagDictionary;

// The GS1 registry (GEPIR v3): asked for everything, its party step (the
// company); where it knows the code, asked again for the product, its item
// step. Its return code 1 (wrong or
// missing characters) keeps its own message; its finds are reported to the
// maker's service.
class GepirSource : public Source
{
public:
    GepirSource(const SystemConfig &config, const SettingsModel &settings,
                const TagDictionary &tags);

    QString name() const override { return QStringLiteral("gepir"); }
    QString title() const override { return QStringLiteral("GEPIR"); }
    bool enabled() const override { return true; }
    SourceAnswer ask(const QString &code, Wanted wanted, LookupProgress &progress) override;

private:
    // The party step (the company), then, once its lines are stored, the
    // item step (the product).
    SourceAnswer askParty(const QString &code, LookupProgress &progress);
    SourceAnswer askItem(const QString &code, LookupProgress &progress);

    const SystemConfig &m_config;
    GepirConfig m_registry;
    const SettingsModel &m_settings;
    const TagDictionary &m_tags;
};

} // namespace lintavo
