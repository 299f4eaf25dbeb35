/*
 * Support shared by the fuzz targets: a one-time process setup (Qt application, C locale, a
 * private settings store, message boxes answered OK), an archive that reads a byte buffer through
 * a QBuffer, and a mutation step. The mutation step lets libFuzzer change the bytes, then rewrites
 * the CRC of each well-formed block, so most mutated inputs get past the block check to the
 * readers behind it.
 */
#include "fuzzsupport.h"

#include "platform/core/settings.h"
#include "platform/ui/messagebox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#ifdef VANTREL_FUZZING
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);
#endif

namespace fuzz {

InputArchive::InputArchive(const std::uint8_t* data, std::size_t size, std::int32_t fileKind)
    : m_bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), m_buffer(&m_bytes),
      m_archive(&m_buffer, CArchive::Load), m_ctx{fileKind, &m_archive} {
    m_buffer.open(QIODevice::ReadOnly);
}

void InitProcess(bool widgets) {
    static bool done = false;
    // Later calls return here even with a different widgets value, so the first call in the
    // process picks the application type.
    if (done) return;
    done = true;
    static int argc = 1;
    static char name[] = "vantrel-fuzz";
    static char* argv[] = {name, nullptr};
    if (widgets) {
        // A platform the user has set is kept; offscreen needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    } else {
        new QCoreApplication(argc, argv);
    }
    std::setlocale(LC_ALL, "C");
    vantrel::InitSettingsIdentity();
    // Never the user's settings: a store of its own, removed when the process ends.
    static QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    vantrel::SetMessageBoxHook([](const vantrel::MessageBoxCall&) { return int(vantrel::IDOK); });
}

std::size_t RepairBlockCrcs(std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::size_t repaired = 0;
    std::size_t at = offset;
    while (at + sizeof(CrcBlockHeader) <= size) {
        // Header fields are little-endian: tag in bytes 0-1 and length in bytes 2-3, with the CRC
        // written to bytes 4-5; bytes 0x10 0x00 give a length of 16.
        const unsigned tag = data[at] | (data[at + 1] << 8);
        const std::size_t length = data[at + 2] | (data[at + 3] << 8);
        const std::size_t payload = at + sizeof(CrcBlockHeader);
        if (tag == CDataCrc16::kBlockTag && payload + length <= size) {
            const std::uint16_t crc = CDataCrc16::CalcCrc16(data + payload, length);
            data[at + 4] = static_cast<std::uint8_t>(crc);
            data[at + 5] = static_cast<std::uint8_t>(crc >> 8);
            ++repaired;
            at = payload + length;
        } else {
            // No block here, or its length runs past the end: step two bytes and look again.
            at += 2;
        }
    }
    return repaired;
}

std::size_t MutateWithBlockRepair(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned seed,
                                  std::size_t offset) {
#ifdef VANTREL_FUZZING
    size = LLVMFuzzerMutate(data, size, maxSize);
#else
    (void)maxSize;
#endif
    // When the seed is a multiple of 10, the mutated CRCs stay as they are, so the path for a
    // failed check still gets inputs.
    if (seed % 10 != 0) RepairBlockCrcs(data, size, offset);
    return size;
}

} // namespace fuzz
