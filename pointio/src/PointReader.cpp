#include "pointio/PointReader.h"
#include "pointio/PointIoError.h"

#include "common/PointFileFormats.h"

namespace pointio {

std::string inferReaderDriver(const std::string& path) {
    const morvane::PointFileFormat* format = morvane::findPointFileFormat(path);
    return format ? format->driver : std::string();
}

PointView readAllPoints(PointReader& reader) {
    PointView view;
    // The count is a header claim that the readers checked against the file size, so reserving by
    // it is bounded by the file.
    const std::size_t n = static_cast<std::size_t>(reader.pointCount());
    view.x.reserve(n);
    view.y.reserve(n);
    view.z.reserve(n);
    PointBlock block;
    while (std::size_t got = reader.read(block, 1 << 16)) {
        view.x.insert(view.x.end(), block.x, block.x + got);
        view.y.insert(view.y.end(), block.y, block.y + got);
        view.z.insert(view.z.end(), block.z, block.z + got);
        if (block.red) {
            view.red.insert(view.red.end(), block.red, block.red + got);
            view.green.insert(view.green.end(), block.green, block.green + got);
            view.blue.insert(view.blue.end(), block.blue, block.blue + got);
        }
        if (block.intensity)
            view.intensity.insert(view.intensity.end(), block.intensity, block.intensity + got);
    }
    return view;
}

} // namespace pointio

#include "Readers.h"
#include "e57/E57Reader.h"

namespace pointio {

std::unique_ptr<PointReader> openPointFile(const std::string& path) {
    const std::string driver = inferReaderDriver(path);
    if (driver == "readers.las") return openLasReader(path);
    if (driver == "readers.ply") return openPlyReader(path);
    if (driver == "readers.e57") return openE57Reader(path);
    throw PointIoError("no reader for " + path);
}

std::unique_ptr<PointReader> openPointBuffer(const std::uint8_t* data, std::size_t size,
                                             const std::string& name) {
    const std::string driver = inferReaderDriver(name);
    if (driver == "readers.las") return openLasReader(std::make_unique<MappedFile>(data, size, name));
    if (driver == "readers.ply") return openPlyReader(std::make_unique<MappedFile>(data, size, name));
    if (driver == "readers.e57") return openE57ReaderFromMemory(data, size, name);
    throw PointIoError("no in-memory reader for " + name);
}

} // namespace pointio
