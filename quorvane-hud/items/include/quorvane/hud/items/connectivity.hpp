// The connectivity item: one icon for the daemon's internet checks, with every check listed in
// its tooltip; hidden while there are none.
#pragma once

#include "quorvane/api/types.hpp"
#include "quorvane/hud/gtk/gobject.hpp"

#include <gtk/gtk.h>
#include <string>
#include <vector>

namespace quorvane::hud {

class ConnectivityItem {
public:
    ConnectivityItem();
    ConnectivityItem(const ConnectivityItem&) = delete;
    ConnectivityItem& operator=(const ConnectivityItem&) = delete;

    GtkWidget* widget() const { return box_.get(); }
    GtkWidget* icon() const { return icon_.get(); }

    // Suspended: shown "checking" whatever the list. Otherwise hidden for an empty list (and
    // nothing else changes), else online when every check passed, offline when one failed.
    void refresh(bool suspended, const std::vector<api::InternetStatusView>& checks);
    void rescale(double factor);

private:
    GRef<GtkWidget> box_, icon_;
};

// "Internet connectivity checks:" and one line per check, in order, marked ✓ or ✗.
std::string connectivity_tooltip(const std::vector<api::InternetStatusView>& checks);

} // namespace quorvane::hud
