// The document's whole section after its header: settings record, background rows, energy
// entries, current frame and the stored samples, for a data file (first byte even) or a
// configuration file.
#include "fuzzsupport.h"

#include "document/files/docfile.h"

#include <QDir>
#include <QTemporaryDir>

VANTREL_FUZZ_BLOCK_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InitProcess(false);
    if (size < 1) return 0;
    const std::int32_t kind = data[0] % 2 == 0 ? FILEKIND_DATA : FILEKIND_CONFIG;
    fuzz::InputArchive input(data + 1, size - 1, kind);
    DocSectionContent content;
    const SectionRead read = ReadDocumentSection(input.Context(), CVantrelDocLSData(), &content);
    if (read != SectionRead::Read || kind != FILEKIND_DATA) return 0;
    static QTemporaryDir dir;
    // Free space for a few frames, as a small disk would have.
    CopyStoredSamples(input.Context(), content.size, content.record.m_nSamples, content.record.m_nSampleIndex, 64 << 20,
                      QDir(dir.path()).filePath(QStringLiteral("samples.tmp")));
    return 0;
}
