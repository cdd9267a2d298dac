#pragma once
// The base of the reporters that keep only plain values besides their model:
// resetting one takes the values it was built with again. Their save and load
// take the archives declared here.

namespace szn {
class AOutputArchive;
class AInputArchive;
}

namespace application {

class Model;

namespace detail {

template <class Reporting>
class AModelReporting {
public:
    void reset() { static_cast<Reporting&>(*this) = Reporting(model_); }

protected:
    explicit AModelReporting(Model* model) : model_(model) {}

    Model* model_;
};

} // namespace detail
} // namespace application
