/*
 * Holds the bar's stylesheet as one raw string literal, which build_stylesheet scales, filters and
 * possibly expands before GTK loads it. Colours are declared once as custom properties in the
 * single :root block and used through var(), so they can be written out in place where custom
 * properties are unsupported. Every length meant to follow the scale factor is an integer px
 * value, while percentages, em, seconds and rgba components stay fixed because only digit runs
 * directly before "px" are changed.
 */
#include "quorvane/hud/style/stylesheet.hpp"

namespace quorvane::hud {

// The tests pin this text's shape. At factor 1.0, scaling must return it byte for byte, so px
// values carry no leading zeros. The rule count is checked: 53 top-level selectors, with :root
// first, @keyframes blink seventh and the shared button rule seventeenth, so adding or moving a
// rule means updating those checks. Every var() must name a property defined in :root so that the
// expanded output contains no "var(". The text-align declarations in .volume-label and
// .brightness-label are removed before loading.
const std::string_view kStylesheetTemplate = R"css(:root {
    --hud-bg: rgba(30, 30, 30, 0.95);
    --text-primary: white;
    --text-secondary: #d8dee9;
    --color-info: #88c0d0;
    --color-warning: #ebcb8b;
    --color-critical: #ff6b6b;
    --color-success: #a3be8c;
    --hover-bg: rgba(255, 255, 255, 0.1);
}

.hud-bar {
    background-color: var(--hud-bg);
    border: none;
    margin: 0;
    padding: 6px 12px;
    font-size: 14px;
}

.app-name {
    font-weight: bold;
    font-size: 14px;
    color: var(--text-primary);
}

.time-display {
    font-family: monospace;
    font-size: 14px;
    color: var(--color-info);
}

.time-display.time-warning {
    color: var(--color-warning);
}

.time-display.time-critical {
    color: var(--color-critical);
    animation: blink 1s infinite;
}

@keyframes blink {
    50% { opacity: 0.5; }
}

.warning-banner {
    background-color: rgba(235, 203, 139, 0.2);
    border-radius: 4px;
    padding: 4px 12px;
}

.warning-banner.warning-info {
    background-color: rgba(136, 192, 208, 0.2);
}

.warning-banner.warning-info .warning-text {
    color: var(--color-info);
}

.warning-banner.warning-warn {
    background-color: rgba(235, 203, 139, 0.2);
}

.warning-banner.warning-warn .warning-text {
    color: var(--color-warning);
}

.warning-banner.warning-critical {
    background-color: rgba(255, 107, 107, 0.2);
    animation: blink 1s infinite;
}

.warning-banner.warning-critical .warning-text {
    color: var(--color-critical);
}

.warning-text {
    color: var(--color-warning);
    font-weight: bold;
}

image {
    color: var(--text-primary);
}

.indicator-button,
.control-button {
    min-width: 32px;
    min-height: 32px;
    padding: 4px;
    border-radius: 4px;
    color: var(--text-primary);
}

.indicator-button:hover,
.control-button:hover {
    background-color: var(--hover-bg);
}

.brightness-toggle:not(:checked):not(:disabled) {
    background-color: var(--color-warning);
}

.brightness-toggle:not(:checked):not(:disabled) image {
    color: #2e3440;
}

.brightness-toggle:checked {
    background-color: transparent;
    background-image: none;
    box-shadow: none;
}

.brightness-toggle:checked:hover {
    background-color: var(--hover-bg);
}

.close-button {
    min-width: 32px;
    min-height: 32px;
    padding: 4px;
    border-radius: 4px;
    color: var(--color-critical);
}

.close-button:hover {
    background-color: rgba(191, 97, 106, 0.3);
}

.battery-label {
    font-size: 12px;
    color: var(--text-primary);
}

.network-indicator {
    padding: 0 2px;
}

.network-indicator.network-online image {
    color: var(--color-success);
}

.network-indicator.network-offline image {
    color: var(--color-critical);
}

.volume-control {
    padding: 0 4px;
}

.volume-slider {
    min-width: 80px;
}

.volume-slider trough {
    min-height: 4px;
    border-radius: 2px;
    background-color: rgba(255, 255, 255, 0.2);
}

.volume-slider highlight {
    min-height: 4px;
    border-radius: 2px;
    background-color: var(--color-info);
}

.volume-slider slider {
    min-width: 16px;
    min-height: 16px;
    margin: -8px;
    border-radius: 50%;
    background-color: var(--text-primary);
}

.volume-slider:disabled trough {
    background-color: rgba(255, 255, 255, 0.1);
}

.volume-slider:disabled highlight {
    background-color: rgba(136, 192, 208, 0.5);
}

.volume-label {
    font-size: 12px;
    color: var(--text-secondary);
    min-width: 3em;
    text-align: right;
}

.brightness-control {
    padding: 0 4px;
}

.brightness-slider {
    min-width: 80px;
}

.brightness-slider trough {
    min-height: 4px;
    border-radius: 2px;
    background-color: rgba(255, 255, 255, 0.2);
}

.brightness-slider highlight {
    min-height: 4px;
    border-radius: 2px;
    background-color: var(--color-warning);
}

.brightness-slider slider {
    min-width: 16px;
    min-height: 16px;
    margin: -8px;
    border-radius: 50%;
    background-color: var(--text-primary);
}

.brightness-slider:disabled trough {
    background-color: rgba(255, 255, 255, 0.1);
}

.brightness-slider:disabled highlight {
    background-color: rgba(235, 203, 139, 0.5);
}

.brightness-label {
    font-size: 12px;
    color: var(--text-secondary);
    min-width: 3em;
    text-align: right;
}

.clock-label {
    font-family: monospace;
    font-size: 14px;
    color: var(--text-primary);
}

.mock-time-indicator {
    font-size: 10px;
    font-weight: bold;
    color: var(--color-warning);
    margin-left: 4px;
}

.confirm-close-popover > contents {
    background-color: #1e1e1e;
    border-radius: 8px;
    padding: 14px;
    font-size: 14px;
}

.confirm-close-popover > arrow {
    background-color: #1e1e1e;
    border: none;
}

.confirm-close-message {
    color: #ffffff;
    font-size: 15px;
    font-weight: bold;
}

.confirm-close-popover button {
    min-height: 32px;
    padding: 6px 14px;
    border-radius: 4px;
    border: none;
    background-image: none;
    color: #2e3440;
    background-color: #d8dee9;
    font-size: 14px;
}

.confirm-close-popover button:hover {
    background-color: #e5e9f0;
}

.confirm-close-popover button.destructive-action {
    color: #ffffff;
    background-color: #bf616a;
}

.confirm-close-popover button.destructive-action:hover {
    background-color: #d08770;
}
)css";

} // namespace quorvane::hud
