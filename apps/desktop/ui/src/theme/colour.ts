// Whether a theme's token value is a plain CSS colour. Only colour syntax passes: a value that
// could name something to load (url(), image-set()), refer elsewhere (var(), env(), attr()),
// compute (calc(), expression()) or carry escapes and comments is no colour, so it never reaches
// a style where the web view would fetch it.

const NAMED = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown ' +
    'burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan ' +
    'darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid ' +
    'darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet ' +
    'deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ' +
    'ghostwhite gold goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki ' +
    'lavender lavenderblush lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow ' +
    'lightgray lightgreen lightgrey lightpink lightsalmon lightseagreen lightskyblue lightslategray ' +
    'lightslategrey lightsteelblue lightyellow lime limegreen linen magenta maroon mediumaquamarine ' +
    'mediumblue mediumorchid mediumpurple mediumseagreen mediumslateblue mediumspringgreen mediumturquoise ' +
    'mediumvioletred midnightblue mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab ' +
    'orange orangered orchid palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru ' +
    'pink plum powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown ' +
    'seagreen seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan ' +
    'teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen'
  ).split(' '),
);

/** The named colours of CSS, without the keywords transparent and currentcolor. */
export const namedColours: ReadonlySet<string> = NAMED;

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
// One channel: a number with an optional percentage or angle unit, or "none". Channels are
// separated by blanks, commas or the slash before the alpha.
const CHANNEL = String.raw`(?:[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?(?:%|deg|rad|grad|turn)?|none)`;
const CHANNELS = String.raw`\s*${CHANNEL}(?:\s*[,/]?\s*${CHANNEL}){0,4}\s*`;
const FUNCTION = new RegExp(String.raw`^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\(${CHANNELS}\)$`, 'i');
const SPACES = 'srgb|srgb-linear|display-p3|a98-rgb|prophoto-rgb|rec2020|xyz|xyz-d50|xyz-d65';
const COLOR_FUNCTION = new RegExp(String.raw`^color\(\s*(?:${SPACES})\s+${CHANNELS}\)$`, 'i');

/** Longer than any colour written out; a longer value is refused unread. */
const MAX_LENGTH = 120;

export function isCssColour(value: unknown): boolean {
  if (typeof value !== 'string' || value.length > MAX_LENGTH) return false;
  const text = value.trim();
  const lower = text.toLowerCase();
  return (
    HEX.test(text) ||
    NAMED.has(lower) ||
    lower === 'transparent' ||
    lower === 'currentcolor' ||
    FUNCTION.test(text) ||
    COLOR_FUNCTION.test(text)
  );
}
