"""Small SVG charts written by hand: no plotting package needed."""

import math
from xml.sax.saxutils import escape

COLOURS = ["#1f5fa8", "#c0392b", "#2e8b57", "#8e44ad", "#d35400", "#555555"]
WIDTH, HEIGHT = 640, 400
LEFT, RIGHT, TOP, BOTTOM = 70, 20, 40, 55


def _ticks(lo, hi, count=6):
    span = hi - lo
    raw = span / count
    mag = 10 ** math.floor(math.log10(raw))
    step = next(m * mag for m in (1, 2, 2.5, 5, 10) if m * mag >= raw)
    first = math.ceil(lo / step - 1e-9) * step
    ticks = []
    v = first
    while v <= hi + 1e-9 * span:
        ticks.append(round(v, 10))
        v += step
    return ticks


def _fmt(v):
    return f"{v:g}"


class Chart:
    """An x-y chart: lines, points with error bars, horizontal bands, labels."""

    def __init__(self, title, xlabel, ylabel, xlim, ylim, xticks=None, size=(WIDTH, HEIGHT)):
        self.width, self.height = size
        self.title, self.xlabel, self.ylabel = title, xlabel, ylabel
        self.xlim, self.ylim = xlim, ylim
        self.xticks = xticks  # [(value, label)] for categories
        self.items = []
        self.bands = []  # drawn under the grid and everything else
        self.legend = []

    def _x(self, v):
        lo, hi = self.xlim
        return LEFT + (v - lo) / (hi - lo) * (self.width - LEFT - RIGHT)

    def _y(self, v):
        lo, hi = self.ylim
        return self.height - BOTTOM - (v - lo) / (hi - lo) * (self.height - TOP - BOTTOM)

    def line(self, points, label=None, colour=0, dashed=False, width=2):
        pts = " ".join(f"{self._x(x):.1f},{self._y(y):.1f}" for x, y in points)
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        self.items.append(f'<polyline points="{pts}" fill="none" stroke="{COLOURS[colour]}" '
                          f'stroke-width="{width}"{dash}/>')
        if label:
            self.legend.append((label, colour, "line", dashed))

    def points(self, points, errors=None, label=None, colour=0):
        """points: [(x, y)]; errors: [(low, high)] in y, drawn as bars."""
        c = COLOURS[colour]
        for i, (x, y) in enumerate(points):
            if errors:
                lo, hi = errors[i]
                self.items.append(f'<line x1="{self._x(x):.1f}" y1="{self._y(lo):.1f}" '
                                  f'x2="{self._x(x):.1f}" y2="{self._y(hi):.1f}" stroke="{c}" '
                                  f'stroke-width="1.5"/>')
            self.items.append(f'<circle cx="{self._x(x):.1f}" cy="{self._y(y):.1f}" r="4" '
                              f'fill="{c}"/>')
        if label:
            self.legend.append((label, colour, "point", False))

    def band(self, lo, hi, label=None):
        y1, y2 = self._y(hi), self._y(lo)
        self.bands.append(f'<rect x="{LEFT}" y="{y1:.1f}" width="{self.width - LEFT - RIGHT}" '
                             f'height="{y2 - y1:.1f}" fill="#e8f4e8"/>')
        if label:
            self.legend.append((label, None, "band", False))

    def svg(self):
        out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{self.width}" '
               f'height="{self.height}" viewBox="0 0 {self.width} {self.height}" '
               f'font-family="sans-serif" font-size="12">',
               f'<rect width="{self.width}" height="{self.height}" fill="white"/>']
        out += self.bands
        x0, x1 = LEFT, self.width - RIGHT
        y0, y1 = self.height - BOTTOM, TOP
        xt = self.xticks or [(v, _fmt(v)) for v in _ticks(*self.xlim)]
        for v, text in xt:
            x = self._x(v)
            out.append(f'<line x1="{x:.1f}" y1="{y0}" x2="{x:.1f}" y2="{y1}" stroke="#eee"/>')
            out.append(f'<text x="{x:.1f}" y="{y0 + 16}" text-anchor="middle">'
                       f'{escape(text)}</text>')
        for v in _ticks(*self.ylim):
            y = self._y(v)
            out.append(f'<line x1="{x0}" y1="{y:.1f}" x2="{x1}" y2="{y:.1f}" stroke="#eee"/>')
            out.append(f'<text x="{x0 - 6}" y="{y + 4:.1f}" text-anchor="end">{_fmt(v)}</text>')
        out.append(f'<rect x="{x0}" y="{y1}" width="{x1 - x0}" height="{y0 - y1}" '
                   f'fill="none" stroke="#333"/>')
        out += self.items
        out.append(f'<text x="{self.width / 2}" y="22" text-anchor="middle" font-size="14" '
                   f'font-weight="bold">{escape(self.title)}</text>')
        out.append(f'<text x="{(x0 + x1) / 2}" y="{self.height - 14}" text-anchor="middle">'
                   f'{escape(self.xlabel)}</text>')
        out.append(f'<text transform="translate(16,{(y0 + y1) / 2}) rotate(-90)" '
                   f'text-anchor="middle">{escape(self.ylabel)}</text>')
        longest = max((len(label) for label, _, _, _ in self.legend), default=0)
        if self.legend:
            out.append(f'<rect x="{x1 - 50 - 6.6 * longest:.1f}" y="{y1 + 4}" '
                       f'width="{46 + 6.6 * longest:.1f}" height="{18 * len(self.legend) + 4}" '
                       f'fill="white" fill-opacity="0.85" stroke="#ccc"/>')
        for k, (label, colour, kind, dashed) in enumerate(self.legend):
            ly = y1 + 16 + 18 * k
            lx = x1 - 44 - 6.6 * longest
            if kind == "band":
                out.append(f'<rect x="{lx}" y="{ly - 8}" width="24" height="10" '
                           f'fill="#e8f4e8" stroke="#9c9"/>')
            elif kind == "line":
                dash = ' stroke-dasharray="6,4"' if dashed else ""
                out.append(f'<line x1="{lx}" y1="{ly - 4}" x2="{lx + 24}" y2="{ly - 4}" '
                           f'stroke="{COLOURS[colour]}" stroke-width="2"{dash}/>')
            else:
                out.append(f'<circle cx="{lx + 12}" cy="{ly - 4}" r="4" '
                           f'fill="{COLOURS[colour]}"/>')
            out.append(f'<text x="{lx + 30}" y="{ly}">{escape(label)}</text>')
        out.append("</svg>")
        return "\n".join(out) + "\n"

    def write(self, path):
        with open(path, "w", encoding="utf-8") as f:
            f.write(self.svg())
