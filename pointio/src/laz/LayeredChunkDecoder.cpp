// Chunks of point formats 6-10 (compressor 3). A chunk holds the raw first record, the number of
// points, the byte count of every layer, then the layers. Each layer is an arithmetic stream of
// its own: coordinates and return counts, Z, classification, flags, intensity, scan angle, user
// data, point source ID and GPS time of POINT14, then RGB, NIR and one layer per extra byte. An
// empty layer means the field keeps its value throughout the chunk.
//
// Predictions run per scanner channel: each of the four channels gets its own context (models and
// previous point) on first use, seeded from the previous point of the channel in use before.
#include "LayeredChunkDecoder.h"
#include "ItemDecoding.h"
#include "StreamingMedian5.h"

#include <vector>

namespace pointio::laz {

namespace {

using bytes::load;

// Context of a return (return number r of n) for the X and Y predictions: single return (0), first
// (1) and last (2) of two, first (3), intermediate (4) and last (5) of three or more. Combinations
// that cannot occur take the context of the mirrored combination (r > n), or 5 (a zero).
constexpr unsigned returnContext6(unsigned n, unsigned r) {
    // Mirroring swaps the arguments, so (n=2, r=3) takes the context of (n=3, r=2): not single,
    // not r==1, not r==n, giving 4 (intermediate). A zero on either side ends at 5, e.g. (0, 3)
    // becomes (3, 0) and returns 5.
    if (r > n) return returnContext6(r, n);
    if (r == 0) return 5;
    if (n <= 2) return n == 1 ? 0 : r;
    return r == 1 ? 3 : (r == n ? 5 : 4);
}

// Built at compile time over all 4-bit values of n and r, so read() looks up m[n][r] instead of
// branching; read keeps n below 16 (16-symbol model) and r masked to 4 bits.
struct ReturnMap6 {
    std::uint8_t m[16][16];
    constexpr ReturnMap6() : m() {
        for (unsigned n = 0; n < 16; ++n)
            for (unsigned r = 0; r < 16; ++r)
                m[n][r] = std::uint8_t(returnContext6(n, r));
    }
};
constexpr ReturnMap6 kReturnMap6;

// Distance of a return from the last return, capped at 7: the context of the Z prediction.
inline unsigned returnLevel8(unsigned n, unsigned r) {
    // Example: 5 returns, return 2 gives level 3; 15 returns, return 1 gives 14, capped to 7. The
    // result indexes lastZ[8].
    const unsigned d = n > r ? n - r : r - n;
    return d < 7 ? d : 7;
}

// A slice of the chunk's bytes; it points into the caller's buffer and owns nothing.
struct Layer {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// A layer's stream; `used` is false for an empty layer, whose field then never changes.
struct LayerStream {
    ArithmeticDecoder dec;
    bool used = false;
    // Only a non-empty layer initialises its decoder. For an empty one, readers skip the field, so
    // the value from the first record or the channel's previous point is repeated.
    void open(const Layer& layer) {
        used = layer.size > 0;
        if (used) dec.init(layer.data, layer.data + layer.size);
    }
};

// Each item consumes layers() consecutive entries of the chunk's layer array. The chunk decoder
// calls init once per chunk, then read once per further point, items in VLR order, all sharing one
// context variable. That way the channel POINT14 picks reaches the items read after it for the
// same point.
class LayeredItem {
public:
    virtual ~LayeredItem() = default;
    virtual std::size_t layers() const = 0;
    // Opens the item's layers and starts from the raw first record; `context` is the scanner
    // channel of the first point (set by POINT14, read by the others).
    virtual void init(const Layer* layers, const std::uint8_t* raw, unsigned& context) = 0;
    // Writes this item's bytes of one record at out and may switch to the channel given in
    // context.
    virtual void read(std::uint8_t* out, unsigned& context) = 0;
    // Index (among the item's layers) of a layer not read exactly to its end, or -1.
    virtual int unfinishedLayer() const = 0;
};

// Returns the first used layer whose decoder did not consume exactly its byte count. Empty layers
// were never read, so they are never checked.
template <std::size_t N> int firstUnfinished(const LayerStream (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (s[i].used && !s[i].dec.atExactEnd()) return int(i);
    return -1;
}

// The 30 bytes shared by point formats 6-10.
struct Point14 {
    std::int32_t x = 0, y = 0, z = 0;
    std::uint16_t intensity = 0;
    std::uint8_t returnNumber = 0, numberOfReturns = 0; // 4 bits each
    std::uint8_t classFlags = 0;                        // synthetic, key-point, withheld, overlap
    std::uint8_t scannerChannel = 0, scanDirection = 0, edge = 0;
    std::uint8_t classification = 0, userData = 0;
    std::int16_t scanAngle = 0;
    std::uint16_t pointSourceId = 0;
    std::uint64_t gpsTime = 0; // bits of the double
    // Whether this point's GPS time differed from its predecessor's; it is not part of the 30
    // bytes and only feeds the next point's context (lpr).
    bool gpsTimeChanged = false;

    // Offsets: X 0, Y 4, Z 8, intensity 12, packed returns 14, packed flags 15, class 16, user
    // data 17, scan angle 18, point source 20, GPS time 22-29. Byte 15 holds class flags in bits
    // 0-3, channel in 4-5, scan direction in 6, edge in 7.
    void load(const std::uint8_t* p) {
        x = bytes::load<std::int32_t>(p);
        y = bytes::load<std::int32_t>(p + 4);
        z = bytes::load<std::int32_t>(p + 8);
        intensity = bytes::load<std::uint16_t>(p + 12);
        returnNumber = p[14] & 15;
        numberOfReturns = p[14] >> 4;
        classFlags = p[15] & 15;
        scannerChannel = (p[15] >> 4) & 3;
        scanDirection = (p[15] >> 6) & 1;
        edge = p[15] >> 7;
        classification = p[16];
        userData = p[17];
        scanAngle = bytes::load<std::int16_t>(p + 18);
        pointSourceId = bytes::load<std::uint16_t>(p + 20);
        gpsTime = bytes::load<std::uint64_t>(p + 22);
    }
    // Inverse of load. The packing relies on every field fitting its bit width, which read keeps:
    // r masked to 15, n from a 16-symbol model, channel masked to 3, flag bits split out singly.
    void store(std::uint8_t* p) const {
        storeLe(p, x);
        storeLe(p + 4, y);
        storeLe(p + 8, z);
        storeLe(p + 12, intensity);
        p[14] = std::uint8_t(returnNumber | (numberOfReturns << 4));
        p[15] = std::uint8_t(classFlags | (scannerChannel << 4) | (scanDirection << 6) | (edge << 7));
        p[16] = classification;
        p[17] = userData;
        storeLe(p + 18, scanAngle);
        storeLe(p + 20, pointSourceId);
        storeLe(p + 22, gpsTime);
    }
};

class Point14v3 final : public LayeredItem {
public:
    std::size_t layers() const override { return kLayers; }

    // Opens the nine layers in LayerIndex order and drops all channel contexts of the previous
    // chunk. It then creates a context only for the first point's channel and reports that
    // channel, so later items start their chunk on the same channel.
    void init(const Layer* layers, const std::uint8_t* raw, unsigned& context) override {
        for (int i = 0; i < kLayers; ++i)
            s_[i].open(layers[i]);
        for (auto& c : contexts_)
            c.reset();
        Point14 first;
        first.load(raw);
        current_ = first.scannerChannel;
        context = current_;
        contexts_[current_] = std::make_unique<Context>(first);
    }

    int unfinishedLayer() const override { return firstUnfinished(s_); }

    // The XY layer's 'changed' symbol is read first because it decides the channel switch and
    // which of the other fields are decoded for this point.
    void read(std::uint8_t* out, unsigned& context) override {
        ArithmeticDecoder& xy = s_[XY].dec;
        Context* c = contexts_[current_].get();
        Point14* last = &c->last;

        // Context of the previous point: first return, last return, GPS time changed.
        const unsigned lpr = (last->returnNumber == 1 ? 1 : 0) +
                             (last->returnNumber >= last->numberOfReturns ? 2 : 0) +
                             (last->gpsTimeChanged ? 4 : 0);
        // Bits of the symbol: 6 channel changed, 5 point source changed, 4 GPS time changed, 3
        // scan angle changed, 2 number of returns changed, 1-0 return number step. Example lpr:
        // last point was return 1 of 1 after a GPS change gives 1+2+4 = 7.
        const std::uint32_t changed = xy.decodeSymbol(lazyModel(c->changedValues[lpr], 128));

        if (changed & (1 << 6)) {
            // The decoded offset 0..2 plus one means the new channel never equals the current one.
            // Example: from channel 3, symbol 0 gives (3+0+1)&3 = 0.
            const unsigned channel = (current_ + xy.decodeSymbol(c->scannerChannel) + 1) & 3;
            // A channel seen for the first time starts from a copy of the previous channel's last
            // point, so its first predictions use those coordinates and times.
            if (!contexts_[channel]) contexts_[channel] = std::make_unique<Context>(*last);
            current_ = channel;
            c = contexts_[current_].get();
            last = &c->last;
            // The copied seed still carries the old channel number; overwrite it so the stored
            // record names the new one.
            last->scannerChannel = std::uint8_t(channel);
        }
        // Published for the items read after this one for the same point (RGB, NIR, extra bytes).
        context = current_;

        const bool pointSourceChanged = changed & (1 << 5);
        const bool gpsTimeChanged = changed & (1 << 4);
        const bool scanAngleChanged = changed & (1 << 3);

        const unsigned lastN = last->numberOfReturns;
        const unsigned lastR = last->returnNumber;
        unsigned n = lastN;
        if (changed & (1 << 2)) {
            n = xy.decodeSymbol(lazyModel(c->numberOfReturns[lastN], 16));
            last->numberOfReturns = std::uint8_t(n);
        }
        unsigned r = lastR;
        // Step 1 means the next return, step 2 the previous one (wrapping: from 0, (0+15)&15 =
        // 15), and 0 means unchanged. For step 3 with the GPS time unchanged, the 13-symbol model
        // gives a jump of +2..+14 modulo 16, the values the other steps do not cover. Example:
        // lastR 3 with symbol 0 gives 5.
        switch (changed & 3) {
        case 1:
            r = (lastR + 1) & 15;
            break;
        case 2:
            r = (lastR + 15) & 15;
            break;
        case 3:
            if (gpsTimeChanged)
                r = xy.decodeSymbol(lazyModel(c->returnNumber[lastR], 16));
            else
                r = (lastR + xy.decodeSymbol(c->returnNumberGpsSame) + 2) & 15;
            break;
        default:
            break;
        }
        last->returnNumber = std::uint8_t(r);

        // m is 0..5 and l is 0..7, matching the sizes of the X/Y median groups and lastZ.
        const unsigned m = kReturnMap6.m[n][r];
        const unsigned l = returnLevel8(n, r);
        // Single (3), first (2), last (1) or intermediate (0) return.
        const unsigned cpr = (r == 1 ? 2 : 0) + (r >= n ? 1 : 0);

        // Six return contexts times the GPS flag give 0..11, one median pair each. Example: m=5
        // with a GPS change gives 11.
        const unsigned medianIndex = (m << 1) | unsigned(gpsTimeChanged);
        // X is predicted from the median of recent X differences in this context. The last
        // argument is the integer decoder's context: 1 for a single return. For Y it adds the k
        // reported by the X decode, made even and capped at 20, e.g. k=7 gives 6.
        std::int32_t diff = c->dx.decompress(xy, c->xDiff[medianIndex].get(), n == 1);
        // The median is updated only after use, so a point's own difference never predicts itself.
        last->x = addWrapped(last->x, diff);
        c->xDiff[medianIndex].add(diff);
        unsigned k = c->dx.k();
        diff = c->dy.decompress(xy, c->yDiff[medianIndex].get(), (n == 1) + (k < 20 ? (k & ~1u) : 20));
        last->y = addWrapped(last->y, diff);
        c->yDiff[medianIndex].add(diff);

        if (s_[Z].used) {
            // The Z context is the mean of the X and Y k values, made even and capped at 18, e.g.
            // 9 and 6 give 7, then 6. Z is predicted from the last Z seen at the same return
            // level.
            k = (c->dx.k() + c->dy.k()) / 2;
            last->z = c->z.decompress(s_[Z].dec, c->lastZ[l], (n == 1) + (k < 18 ? (k & ~1u) : 18));
            c->lastZ[l] = last->z;
        }
        if (s_[Classification].used) {
            // The low five class bits times two plus the single-return flag give 0..63, within
            // classification[64]. Example: previous class 2 on a single return gives 5.
            const unsigned ccc = ((last->classification & 0x1F) << 1) + (cpr == 3 ? 1 : 0);
            last->classification =
                std::uint8_t(s_[Classification].dec.decodeSymbol(lazyModel(c->classification[ccc], 256)));
        }
        if (s_[Flags].used) {
            // Packs the previous edge (bit 5), scan direction (bit 4) and class flags (bits 0-3)
            // into 0..63. The decoded symbol uses the same layout.
            const unsigned lastFlags = (last->edge << 5) | (last->scanDirection << 4) | last->classFlags;
            const std::uint32_t flags = s_[Flags].dec.decodeSymbol(lazyModel(c->flags[lastFlags], 64));
            last->edge = (flags >> 5) & 1;
            last->scanDirection = (flags >> 4) & 1;
            last->classFlags = flags & 15;
        }
        if (s_[Intensity].used) {
            // cpr times two plus the GPS flag give 0..7. Intensity is predicted from the last
            // intensity seen in the same return and GPS context.
            const unsigned i = (cpr << 1) | unsigned(gpsTimeChanged);
            last->intensity =
                std::uint16_t(c->intensity.decompress(s_[Intensity].dec, c->lastIntensity[i], cpr));
            c->lastIntensity[i] = last->intensity;
        }
        // Decoded only when bit 3 of the changed symbol is set; otherwise the previous scan angle
        // carries over. Point source and GPS time follow the same rule with bits 5 and 4.
        if (s_[ScanAngle].used && scanAngleChanged)
            last->scanAngle =
                std::int16_t(c->scanAngle.decompress(s_[ScanAngle].dec, last->scanAngle, gpsTimeChanged));
        if (s_[UserData].used)
            last->userData =
                std::uint8_t(s_[UserData].dec.decodeSymbol(lazyModel(c->userData[last->userData / 4], 256)));
        if (s_[PointSource].used && pointSourceChanged)
            last->pointSourceId =
                std::uint16_t(c->pointSourceId.decompress(s_[PointSource].dec, last->pointSourceId));
        if (s_[GpsTime].used && gpsTimeChanged) last->gpsTime = c->gps.decode(s_[GpsTime].dec);

        last->store(out);
        // Kept on the point after storing so the next read's lpr sees it; it is not written to the
        // record.
        last->gpsTimeChanged = gpsTimeChanged;
    }

private:
    // The order of the item's nine byte counts in the chunk's layer directory; kLayers is their
    // count.
    enum LayerIndex {
        XY,
        Z,
        Classification,
        Flags,
        Intensity,
        ScanAngle,
        UserData,
        PointSource,
        GpsTime,
        kLayers
    };

    // Models and previous point of one scanner channel.
    struct Context {
        // The arguments set symbol counts and coder parameters: three channel offsets and 13
        // return jumps. Every Z and intensity slot starts at the seed's value and the GPS
        // sequences at its time. gpsTimeChanged is cleared so the first lpr does not count a
        // change.
        explicit Context(const Point14& seed)
            : scannerChannel(3), returnNumberGpsSame(13), dx(32, 2), dy(32, 22), z(32, 20), intensity(16, 4),
              scanAngle(16, 2), pointSourceId(16), gps(true), last(seed) {
            for (int i = 0; i < 12; ++i) {
                xDiff[i].reset();
                yDiff[i].reset();
            }
            for (int i = 0; i < 8; ++i) {
                lastZ[i] = seed.z;
                lastIntensity[i] = seed.intensity;
            }
            gps.reset(seed.gpsTime);
            last.gpsTimeChanged = false;
        }

        std::unique_ptr<SymbolModel> changedValues[8]; // by the previous point's return context
        SymbolModel scannerChannel;
        std::unique_ptr<SymbolModel> numberOfReturns[16], returnNumber[16];
        SymbolModel returnNumberGpsSame;
        IntegerDecoder dx, dy, z, intensity, scanAngle, pointSourceId;
        std::unique_ptr<SymbolModel> classification[64], flags[64], userData[64];
        GpsTimeSequences gps;
        // Twelve medians each for X and Y, indexed by medianIndex.
        StreamingMedian5 xDiff[12], yDiff[12];
        std::int32_t lastZ[8];
        std::uint16_t lastIntensity[8];
        Point14 last;
    };

    LayerStream s_[kLayers];
    // Indexed by scanner channel 0..3; current_ names the one holding the latest point.
    std::unique_ptr<Context> contexts_[4];
    unsigned current_ = 0;
};

// RGB14 (nir = false) and RGBNIR14 (nir = true): the colour scheme of RGB12 in layer RGB, the near
// infrared in layer NIR, both per scanner channel.
class RgbNir14v3 final : public LayeredItem {
public:
    explicit RgbNir14v3(bool nir) : nir_(nir) {}
    std::size_t layers() const override { return nir_ ? 2 : 1; }

    // Seeds from the 3 (RGB) or 4 (RGB and NIR) 16-bit values of the raw record. It takes the
    // channel that POINT14's init already wrote to context and does not change it.
    void init(const Layer* layers, const std::uint8_t* raw, unsigned& context) override {
        rgb_.open(layers[0]);
        if (nir_) nirStream_.open(layers[1]);
        for (auto& c : contexts_)
            c.reset();
        std::uint16_t seed[4] = {};
        for (std::size_t i = 0; i < (nir_ ? 4u : 3u); ++i)
            seed[i] = load<std::uint16_t>(raw + 2 * i);
        current_ = context;
        contexts_[current_] = std::make_unique<Context>(seed);
    }

    int unfinishedLayer() const override {
        if (rgb_.used && !rgb_.dec.atExactEnd()) return 0;
        if (nir_ && nirStream_.used && !nirStream_.dec.atExactEnd()) return 1;
        return -1;
    }

    void read(std::uint8_t* out, unsigned& context) override {
        Context* c = contexts_[current_].get();
        // Follows the channel POINT14 chose for this point. A new channel starts from a copy of
        // the current channel's last colours.
        if (context != current_) {
            if (!contexts_[context]) contexts_[context] = std::make_unique<Context>(c->last);
            current_ = context;
            c = contexts_[current_].get();
        }
        // The previous colours serve as both prediction and output, so they are updated in place.
        if (rgb_.used) decodeRgb(rgb_.dec, c->rgb, c->last, c->last);
        if (nir_ && nirStream_.used) {
            ArithmeticDecoder& dec = nirStream_.dec;
            // Bit 0 of the symbol says the low NIR byte changed, bit 1 the high byte. Each changed
            // byte is decoded as a difference to its previous value and passed through foldByte;
            // an unchanged byte keeps its value. Example: symbol 2 keeps the low byte and decodes
            // the high one.
            const std::uint32_t sym = dec.decodeSymbol(c->nirUsed);
            const std::int32_t low = c->last[3] & 0xFF, high = c->last[3] >> 8;
            const std::uint32_t newLow =
                (sym & 1) ? foldByte(std::int32_t(dec.decodeSymbol(c->nirDiff[0])) + low) : low;
            const std::uint32_t newHigh =
                (sym & 2) ? foldByte(std::int32_t(dec.decodeSymbol(c->nirDiff[1])) + high) : high;
            c->last[3] = std::uint16_t(newLow | (newHigh << 8));
        }
        // All channels are written even when a layer is empty, so the seeded values repeat through
        // the chunk.
        for (std::size_t i = 0; i < (nir_ ? 4u : 3u); ++i)
            storeLe(out + 2 * i, c->last[i]);
    }

private:
    struct Context {
        explicit Context(const std::uint16_t seed[4]) {
            for (int i = 0; i < 4; ++i)
                last[i] = seed[i];
        }
        RgbModels rgb;
        SymbolModel nirUsed{4};
        SymbolModel nirDiff[2] = {SymbolModel(256), SymbolModel(256)};
        std::uint16_t last[4] = {};
    };

    bool nir_;
    LayerStream rgb_, nirStream_;
    std::unique_ptr<Context> contexts_[4];
    unsigned current_ = 0;
};

// BYTE14: each extra byte in a layer of its own, as a difference to its previous value.
class Byte14v3 final : public LayeredItem {
public:
    explicit Byte14v3(std::size_t count) : streams_(count) {}
    std::size_t layers() const override { return streams_.size(); }

    // Seeds from the item's extra bytes of the raw record, on the channel POINT14 reported.
    void init(const Layer* layers, const std::uint8_t* raw, unsigned& context) override {
        for (std::size_t i = 0; i < streams_.size(); ++i)
            streams_[i].open(layers[i]);
        for (auto& c : contexts_)
            c.reset();
        current_ = context;
        contexts_[current_] = std::make_unique<Context>(raw, streams_);
    }

    int unfinishedLayer() const override {
        for (std::size_t i = 0; i < streams_.size(); ++i)
            if (streams_[i].used && !streams_[i].dec.atExactEnd()) return int(i);
        return -1;
    }

    void read(std::uint8_t* out, unsigned& context) override {
        Context* c = contexts_[current_].get();
        if (context != current_) {
            // A new channel copies the current channel's last bytes; models are made only for used
            // layers.
            if (!contexts_[context]) contexts_[context] = std::make_unique<Context>(c->last.data(), streams_);
            current_ = context;
            c = contexts_[current_].get();
        }
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            if (streams_[i].used)
                c->last[i] = std::uint8_t(c->last[i] + streams_[i].dec.decodeSymbol(*c->models[i]));
            out[i] = c->last[i];
        }
    }

private:
    struct Context {
        // Models only for bytes whose layer is not empty: the others are never decoded.
        Context(const std::uint8_t* seed, const std::vector<LayerStream>& streams)
            : models(streams.size()), last(seed, seed + streams.size()) {
            for (std::size_t i = 0; i < streams.size(); ++i)
                if (streams[i].used) models[i] = std::make_unique<SymbolModel>(256);
        }
        std::vector<std::unique_ptr<SymbolModel>> models;
        std::vector<std::uint8_t> last;
    };

    std::vector<LayerStream> streams_;
    std::unique_ptr<Context> contexts_[4];
    unsigned current_ = 0;
};

// The default branch is BYTE14, whose size is its byte count and so its number of layers.
std::unique_ptr<LayeredItem> makeItem(const LazItem& item) {
    // checkDecodable admitted only these items, in version 3.
    switch (item.type) {
    case LazItemType::Point14:
        return std::make_unique<Point14v3>();
    case LazItemType::Rgb14:
        return std::make_unique<RgbNir14v3>(false);
    case LazItemType::RgbNir14:
        return std::make_unique<RgbNir14v3>(true);
    default:
        return std::make_unique<Byte14v3>(item.size);
    }
}

class LayeredChunkDecoder final : public ChunkDecoder {
public:
    LayeredChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength, const std::uint8_t* begin,
                        const std::uint8_t* end, std::uint64_t points)
        : recordLength_(recordLength), begin_(begin), end_(end), points_(points) {
        // offsets_ holds each item's byte offset within the record, the running sum of earlier
        // item sizes.
        std::size_t offset = 0, layerTotal = 0;
        for (const LazItem& item : vlr.items) {
            items_.push_back(makeItem(item));
            offsets_.push_back(offset);
            offset += item.size;
            layerTotal += items_.back()->layers();
        }
        // Raw first record, point count, then a byte count per layer.
        const std::uint64_t available = std::uint64_t(end - begin);
        // Example: POINT14, RGB14 and two extra bytes make 9+1+2 = 12 layers and a 38-byte record,
        // so the directory needs 38+4+48 = 90 bytes.
        const std::uint64_t directory = std::uint64_t(recordLength) + 4 + 4 * std::uint64_t(layerTotal);
        if (directory > available)
            throw PointIoError("chunk of " + std::to_string(available) +
                               " bytes too short for its layer directory");
        // The chunk's own point count follows right after the raw first record.
        const std::uint32_t count = load<std::uint32_t>(begin + recordLength);
        if (count != points)
            throw PointIoError("chunk holds " + std::to_string(count) + " points, the chunk table says " +
                               std::to_string(points));
        layers_.resize(layerTotal);
        std::uint64_t pos = directory;
        for (std::size_t i = 0; i < layerTotal; ++i) {
            layers_[i].size = load<std::uint32_t>(begin + recordLength + 4 + 4 * i);
            // Comparing against available - pos avoids the overflow pos + size could cause; each
            // passed check keeps pos within available.
            if (layers_[i].size > available - pos)
                throw PointIoError("layer " + std::to_string(i) + " of " + std::to_string(layers_[i].size) +
                                   " bytes runs past the end of the chunk");
            layers_[i].data = begin + pos;
            pos += layers_[i].size;
        }
        // Marks where the last layer ends; position() returns it so a reader without chunk offsets
        // knows where the next chunk starts.
        end_ = begin + pos;
        // A one-point chunk holds only the raw record, so only then may the coordinate layer be
        // empty.
        if (points > 1 && layers_[0].size == 0)
            throw PointIoError("chunk of " + std::to_string(points) +
                               " points has an empty coordinate layer");
    }

    // May be called several times with partial counts. The first call copies the raw record as
    // point one and initialises each item with its slice of that record and of the layer array;
    // that point counts toward count.
    void decode(std::uint8_t* out, std::size_t count) override {
        std::size_t i = 0;
        if (!started_ && count > 0) {
            std::memcpy(out, begin_, recordLength_);
            const Layer* layer = layers_.data();
            for (std::size_t k = 0; k < items_.size(); ++k) {
                items_[k]->init(layer, begin_ + offsets_[k], context_);
                layer += items_[k]->layers();
            }
            started_ = true;
            i = 1;
            out += recordLength_;
        }
        // Items run in VLR order, so POINT14 updates context_ before the colour and extra-byte
        // items read the same point.
        for (; i < count; ++i, out += recordLength_)
            for (std::size_t k = 0; k < items_.size(); ++k)
                items_[k]->read(out + offsets_[k], context_);
        // After the last point, every used layer must have been consumed exactly. The reported
        // number is 1-based across all items, e.g. an RGB14 layer after POINT14's nine is layer
        // 10.
        decoded_ += count;
        if (decoded_ == points_) {
            std::size_t layer = 0;
            for (const auto& item : items_) {
                const int unfinished = item->unfinishedLayer();
                if (unfinished >= 0)
                    throw PointIoError("layer " + std::to_string(layer + std::size_t(unfinished) + 1) +
                                       " of the chunk does not end where its byte count says (corrupt data)");
                layer += item->layers();
            }
        }
    }

    const std::uint8_t* position() const override { return end_; }

private:
    std::uint16_t recordLength_;
    const std::uint8_t* begin_;
    const std::uint8_t* end_;
    std::vector<std::unique_ptr<LayeredItem>> items_;
    std::vector<std::size_t> offsets_;
    std::vector<Layer> layers_;
    std::uint64_t points_, decoded_ = 0;
    unsigned context_ = 0;
    bool started_ = false;
};

} // namespace

std::unique_ptr<ChunkDecoder> makeLayeredChunkDecoder(const LaszipVlr& vlr, std::uint16_t recordLength,
                                                      const std::uint8_t* begin, const std::uint8_t* end,
                                                      std::uint64_t points) {
    return std::make_unique<LayeredChunkDecoder>(vlr, recordLength, begin, end, points);
}

// Builds each item only to ask its layer count.
std::size_t layeredLayerCount(const LaszipVlr& vlr) {
    std::size_t n = 0;
    for (const LazItem& item : vlr.items)
        n += makeItem(item)->layers();
    return n;
}

} // namespace pointio::laz
