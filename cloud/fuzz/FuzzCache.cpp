// The cache loader. Two kinds of input, chosen by the first byte:
//  * odd: the bytes are an entry as found in the cache folder (a foreign or garbled file): it must
//    be refused or read, never crash;
//  * even: the bytes are damage done to a sound entry (pairs of an offset and a value xor-ed into
//    the byte there, or a length to cut it to): an entry that differs from the sound one in any
//    byte must be refused, before the scene-file reader sees it.
#include "OsgbCache.h"

#include <osg/Geode>
#include <osg/Geometry>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// A sound entry of a small cloud, written by the cache's own writer.
std::string soundEntry() {
    auto* vertices = new osg::Vec3Array;
    auto* colours = new osg::Vec4Array;
    for (int i = 0; i < 64; ++i) {
        vertices->push_back(osg::Vec3(float(i), float(i % 5), 1.5f));
        colours->push_back(osg::Vec4(1, 0, 0, 1));
    }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices);
    geometry->setColorArray(colours, osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_POINTS, 0, GLsizei(vertices->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry);
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/morvane-fuzz-cache-" +
                             std::to_string(::getpid()) + ".osgb";
    if (!OsgbCache::writeInBackground(path, geode.get(), Eigen::Vector3d(100, 200, 0))) std::abort();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

bool loads(const std::string& bytes) {
    std::istringstream in(bytes);
    double shift[3], bounds[6];
    std::string problem;
    return OsgbCache::readEntry(in, shift, bounds, problem) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string sound = soundEntry();
    if (size == 0) return 0;
    if (data[0] & 1) {
        loads(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        return 0;
    }
    std::string damaged = sound;
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        const std::size_t offset = (std::size_t(data[i]) << 8 | data[i + 1]) % (damaged.size() + 1);
        if (offset == damaged.size())
            damaged.resize(std::size_t(data[i + 2]) * damaged.size() / 256); // cut short
        else
            damaged[offset] = char(damaged[offset] ^ data[i + 2]);
        if (damaged.empty()) break;
    }
    if (loads(damaged) && damaged != sound) __builtin_trap(); // damage went unnoticed
    return 0;
}
