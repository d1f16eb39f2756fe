#pragma once
// One column of a point record: a value per point, read like a std::vector. It either owns its
// values (a plain vector) or is a view of values that live in a larger block, `stride` bytes apart
// (the x of each point inside an array of x, y, z triples, say), kept alive by a shared owner. A
// view lets a reader fill one block in the layout its consumer needs while the record still offers
// each field as a column of its own, without a second copy of the points.
//
// Reading and writing entries in place works alike in both forms. An operation that changes the
// length (push_back, resize, assign, clear, ...) or asks for contiguous data first turns a view into
// an owned copy of its values, so the block it came from is never resized behind its owner's back.
// Copying a column copies its values (the copy owns them); moving takes them over, view or not, and
// leaves the source empty.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// What keeps the block of a view alive; the block's own type derives from it.
class PointColumnOwner {
public:
    virtual ~PointColumnOwner() = default;
};

template <class T> class PointColumn {
    // Random access over entries `stride` bytes apart.
    template <class V> class StridedIterator {
        using B = std::conditional_t<std::is_const<V>::value, const unsigned char, unsigned char>;

    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::remove_const_t<V>;
        using difference_type = std::ptrdiff_t;
        using pointer = V*;
        using reference = V&;

        StridedIterator() = default;
        StridedIterator(B* at, std::size_t stride) : at_(at), stride_(stride) {}
        template <class W, class = std::enable_if_t<std::is_const<V>::value && !std::is_const<W>::value>>
        StridedIterator(const StridedIterator<W>& other) : at_(other.at_), stride_(other.stride_) {}

        reference operator*() const { return *reinterpret_cast<V*>(at_); }
        pointer operator->() const { return reinterpret_cast<V*>(at_); }
        reference operator[](difference_type k) const { return *(*this + k); }
        StridedIterator& operator++() { return *this += 1; }
        StridedIterator operator++(int) {
            StridedIterator before = *this;
            *this += 1;
            return before;
        }
        StridedIterator& operator--() { return *this -= 1; }
        StridedIterator operator--(int) {
            StridedIterator before = *this;
            *this -= 1;
            return before;
        }
        StridedIterator& operator+=(difference_type k) {
            at_ += k * static_cast<difference_type>(stride_);
            return *this;
        }
        StridedIterator& operator-=(difference_type k) { return *this += -k; }
        friend StridedIterator operator+(StridedIterator it, difference_type k) { return it += k; }
        friend StridedIterator operator+(difference_type k, StridedIterator it) { return it += k; }
        friend StridedIterator operator-(StridedIterator it, difference_type k) { return it -= k; }
        friend difference_type operator-(const StridedIterator& a, const StridedIterator& b) {
            return a.stride_ ? (a.at_ - b.at_) / static_cast<difference_type>(a.stride_) : 0;
        }
        friend bool operator==(const StridedIterator& a, const StridedIterator& b) { return a.at_ == b.at_; }
        friend bool operator!=(const StridedIterator& a, const StridedIterator& b) { return a.at_ != b.at_; }
        friend bool operator<(const StridedIterator& a, const StridedIterator& b) { return a.at_ < b.at_; }
        friend bool operator>(const StridedIterator& a, const StridedIterator& b) { return a.at_ > b.at_; }
        friend bool operator<=(const StridedIterator& a, const StridedIterator& b) { return a.at_ <= b.at_; }
        friend bool operator>=(const StridedIterator& a, const StridedIterator& b) { return a.at_ >= b.at_; }

    private:
        template <class> friend class StridedIterator;
        B* at_ = nullptr;
        std::size_t stride_ = sizeof(V);
    };

public:
    static_assert(!std::is_const<T>::value, "a column holds mutable values");
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = StridedIterator<T>;
    using const_iterator = StridedIterator<const T>;

    PointColumn() = default;
    PointColumn(std::initializer_list<T> values) : owned_(values) { sync(); }
    PointColumn(std::vector<T> values) : owned_(std::move(values)) { sync(); }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    PointColumn(It first, It last) : owned_(first, last) {
        sync();
    }
    PointColumn(const PointColumn& other) : owned_(other.begin(), other.end()) { sync(); }
    PointColumn(PointColumn&& other) noexcept { take(other); }
    PointColumn& operator=(const PointColumn& other) {
        if (this != &other) *this = PointColumn(other);
        return *this;
    }
    PointColumn& operator=(PointColumn&& other) noexcept {
        if (this != &other) {
            owner_.reset();
            take(other);
        }
        return *this;
    }
    PointColumn& operator=(std::initializer_list<T> values) { return *this = PointColumn(values); }

    // A view of `count` entries, the first at `first`, each `stride` bytes after the one before,
    // inside a block that `owner` keeps alive for as long as the view (or a move of it) exists.
    static PointColumn view(std::shared_ptr<PointColumnOwner> owner, T* first, std::size_t stride,
                            std::size_t count) {
        PointColumn column;
        column.owner_ = std::move(owner);
        column.base_ = reinterpret_cast<unsigned char*>(first);
        column.stride_ = stride;
        column.size_ = count;
        return column;
    }
    // The block a view lives in (null for a column that owns its values).
    const std::shared_ptr<PointColumnOwner>& owner() const { return owner_; }
    bool isView() const { return owner_ != nullptr; }
    // Where entry 0 lies and how far apart the entries are, in bytes (a view's layout).
    const T* first() const { return reinterpret_cast<const T*>(base_); }
    std::size_t stride() const { return stride_; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return *reinterpret_cast<T*>(base_ + i * stride_); }
    const T& operator[](std::size_t i) const { return *reinterpret_cast<const T*>(base_ + i * stride_); }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }
    iterator begin() { return iterator(base_, stride_); }
    iterator end() { return iterator(base_ + size_ * stride_, stride_); }
    const_iterator begin() const { return const_iterator(base_, stride_); }
    const_iterator end() const { return const_iterator(base_ + size_ * stride_, stride_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Contiguous values; a view becomes an owned copy first.
    T* data() {
        detach();
        return owned_.data();
    }
    // Entries the column holds room for; a view has room for its entries only.
    std::size_t capacity() const { return isView() ? size_ : owned_.capacity(); }

    void reserve(std::size_t count) {
        change([&] { owned_.reserve(count); });
    }
    void resize(std::size_t count) {
        change([&] { owned_.resize(count); });
    }
    void resize(std::size_t count, const T& value) {
        change([&] { owned_.resize(count, value); });
    }
    void assign(std::size_t count, const T& value) {
        change([&] { owned_.assign(count, value); });
    }
    template <class It, class = typename std::iterator_traits<It>::iterator_category>
    void assign(It first, It last) {
        std::vector<T> values(first, last);
        owner_.reset();
        owned_ = std::move(values);
        sync();
    }
    void push_back(const T& value) {
        change([&] { owned_.push_back(value); });
    }
    void pop_back() {
        change([&] { owned_.pop_back(); });
    }
    void shrink_to_fit() {
        change([&] { owned_.shrink_to_fit(); });
    }
    void clear() {
        owner_.reset();
        owned_.clear();
        sync();
    }
    // Empties the column and gives its memory (or its share of a block) back.
    void release() { *this = PointColumn(); }
    void swap(PointColumn& other) noexcept {
        PointColumn kept(std::move(other));
        other = std::move(*this);
        *this = std::move(kept);
    }

    // The values as a plain vector (a copy).
    std::vector<T> toVector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const PointColumn& a, const PointColumn& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const PointColumn& a, const PointColumn& b) { return !(a == b); }
    friend bool operator==(const PointColumn& a, const std::vector<T>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const std::vector<T>& a, const PointColumn& b) { return b == a; }
    friend bool operator!=(const PointColumn& a, const std::vector<T>& b) { return !(a == b); }
    friend bool operator!=(const std::vector<T>& a, const PointColumn& b) { return !(b == a); }

private:
    // A view's values into a vector of its own.
    void detach() {
        if (!isView()) return;
        std::vector<T> values(begin(), end());
        owner_.reset();
        owned_ = std::move(values);
        sync();
    }
    template <class Change> void change(const Change& what) {
        detach();
        what();
        sync();
    }
    void sync() {
        base_ = reinterpret_cast<unsigned char*>(owned_.data());
        stride_ = sizeof(T);
        size_ = owned_.size();
    }
    void take(PointColumn& other) noexcept {
        owned_ = std::move(other.owned_);
        owner_ = std::move(other.owner_);
        base_ = other.base_;
        stride_ = other.stride_;
        size_ = other.size_;
        other.owned_.clear();
        other.owner_.reset();
        other.sync();
    }

    std::vector<T> owned_;
    std::shared_ptr<PointColumnOwner> owner_;
    unsigned char* base_ = nullptr;
    std::size_t stride_ = sizeof(T);
    std::size_t size_ = 0;
};
