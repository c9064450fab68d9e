// Formula notations that models write beside the dollar syntax: "\(…\)" inline, "\[…\]" as a
// display block, and "$$…$$" on one line as a display block. They emit the token kinds of the
// standard math syntax, so the Markdown tree gets ordinary inline and display formulas. Where a
// construct fails, the text goes to the other rules unchanged. Nothing inside is read as Markdown.
import type { Code, Construct, Effects, Extension, State, TokenizeContext } from "micromark-util-types";

declare module "micromark-util-types" {
  interface TokenTypeMap {
    /** Look-ahead only; never reaches the tree. */
    mathCompatProbe: "mathCompatProbe";
  }
}

const BACKSLASH = 92;
const DOLLAR = 36;
const OPEN_PAREN = 40;
const CLOSE_PAREN = 41;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;
const SPACE = 32;

const is_eol = (code: Code) => code !== null && code < -2;
const is_space_or_tab = (code: Code) => code === SPACE || code === -2 || code === -1;

function line_ending(effects: Effects, code: Code): void {
  effects.enter("lineEnding");
  effects.consume(code);
  effects.exit("lineEnding");
}

/** Succeeds on `first second`, then spaces or tabs, then the end of the line. */
function closer_at_line_end(first: number, second: number): Construct {
  return {
    partial: true,
    tokenize(effects, ok, nok) {
      const afterSecond: State = (code) => {
        if (is_space_or_tab(code)) {
          effects.consume(code);
          return afterSecond;
        }
        if (code !== null && !is_eol(code)) return nok(code);
        effects.exit("mathCompatProbe");
        return ok(code);
      };
      return (code) => {
        if (code !== first) return nok(code);
        effects.enter("mathCompatProbe");
        effects.consume(code);
        return (next) => {
          if (next !== second) return nok(next);
          effects.consume(next);
          return afterSecond;
        };
      };
    },
  };
}

/** The next line belongs to the same container (not a lazy continuation). */
const nonLazyLine: Construct = {
  partial: true,
  tokenize(effects, ok, nok) {
    const self = this as TokenizeContext;
    return (code) => {
      if (code === null) return nok(code);
      line_ending(effects, code);
      return (next) => (self.parser.lazy[self.now().line] ? nok(next) : ok(next));
    };
  },
};

const backslashMathText: Construct = {
  name: "backslashMathText",
  previous(code) {
    const tail = this.events[this.events.length - 1];
    return code !== BACKSLASH || (tail !== undefined && tail[1].type === "characterEscape");
  },
  tokenize(effects, ok, nok) {
    let pending: ReturnType<Effects["enter"]> | undefined;
    const between: State = (code) => {
      if (code === null) return nok(code);
      if (is_eol(code)) {
        line_ending(effects, code);
        return between;
      }
      if (code === BACKSLASH) {
        pending = effects.enter("mathTextSequence");
        effects.consume(code);
        return afterBackslash;
      }
      effects.enter("mathTextData");
      return data(code);
    };
    const data: State = (code) => {
      if (code === null || is_eol(code) || code === BACKSLASH) {
        effects.exit("mathTextData");
        return between(code);
      }
      effects.consume(code);
      return data;
    };
    const afterBackslash: State = (code) => {
      if (code === CLOSE_PAREN) {
        effects.consume(code);
        effects.exit("mathTextSequence");
        effects.exit("mathText");
        return ok;
      }
      if (code === OPEN_PAREN) return nok(code);
      // Not a closer: the backslash is content, and takes a following backslash with it.
      pending!.type = "mathTextData";
      if (code === BACKSLASH) {
        effects.consume(code);
        effects.exit("mathTextData");
        return between;
      }
      effects.exit("mathTextData");
      return between(code);
    };
    return (code) => {
      effects.enter("mathText");
      effects.enter("mathTextSequence");
      effects.consume(code);
      return (next) => {
        if (next !== OPEN_PAREN) return nok(next);
        effects.consume(next);
        effects.exit("mathTextSequence");
        return between;
      };
    };
  },
};

/** The opening and closing fences of the display constructs: a two-character sequence. */
function fence(effects: Effects, first: Code, then: State): State {
  effects.enter("mathFlowFence");
  effects.enter("mathFlowFenceSequence");
  effects.consume(first);
  return (second) => {
    effects.consume(second);
    effects.exit("mathFlowFenceSequence");
    effects.exit("mathFlowFence");
    return then;
  };
}

function trailing_then_end(effects: Effects, ok: State, nok: State): State {
  const rest: State = (code) => {
    if (is_space_or_tab(code)) {
      effects.consume(code);
      return rest;
    }
    if (code !== null && !is_eol(code)) return nok(code);
    effects.exit("mathFlow");
    return ok(code);
  };
  return (code) => {
    if (!is_space_or_tab(code)) return rest(code);
    effects.enter("whitespace");
    const spaces: State = (next) => {
      if (is_space_or_tab(next)) {
        effects.consume(next);
        return spaces;
      }
      effects.exit("whitespace");
      return rest(next);
    };
    return spaces(code);
  };
}

const dollarCloser = closer_at_line_end(DOLLAR, DOLLAR);

const sameLineDollarMathFlow: Construct = {
  name: "sameLineDollarMathFlow",
  concrete: true,
  tokenize(effects, ok, nok) {
    let backslashes = 0;
    const close: State = (code) => {
      effects.exit("mathFlowValue");
      return fence(effects, code, trailing_then_end(effects, ok, nok));
    };
    const value: State = (code) => {
      if (code === null || is_eol(code)) return nok(code);
      if (code === DOLLAR && backslashes % 2 === 0) return effects.check(dollarCloser, close, consume)(code);
      return consume(code);
    };
    const consume: State = (code) => {
      backslashes = code === BACKSLASH ? backslashes + 1 : 0;
      effects.consume(code);
      return value;
    };
    return (code) => {
      effects.enter("mathFlow");
      effects.enter("mathFlowFence");
      effects.enter("mathFlowFenceSequence");
      effects.consume(code);
      return (second) => {
        if (second !== DOLLAR) return nok(second);
        effects.consume(second);
        return (third) => {
          // Three or more dollar signs, or nothing after the opener: not this construct.
          if (third === DOLLAR || third === null || is_eol(third)) return nok(third);
          effects.exit("mathFlowFenceSequence");
          effects.exit("mathFlowFence");
          effects.enter("mathFlowValue");
          return value(third);
        };
      };
    };
  },
};

const bracketCloser = closer_at_line_end(BACKSLASH, CLOSE_BRACKET);
const reopener: Construct = {
  partial: true,
  tokenize(effects, ok, nok) {
    return (code) => {
      effects.enter("mathCompatProbe");
      effects.consume(code);
      return (next) => {
        if (next !== OPEN_BRACKET) return nok(next);
        effects.consume(next);
        effects.exit("mathCompatProbe");
        return ok;
      };
    };
  },
};

const backslashMathFlow: Construct = {
  name: "backslashMathFlow",
  concrete: true,
  tokenize(effects, ok, nok) {
    const self = this as TokenizeContext;
    const tail = self.events[self.events.length - 1];
    const indent = tail && tail[1].type === "linePrefix" ? tail[2].sliceSerialize(tail[1], true).length : 0;
    let inValue = false;

    const enterValue = () => {
      if (!inValue) effects.enter("mathFlowValue");
      inValue = true;
    };
    const leaveValue = () => {
      if (inValue) effects.exit("mathFlowValue");
      inValue = false;
    };
    const close: State = (code) => {
      leaveValue();
      return fence(effects, code, trailing_then_end(effects, ok, nok));
    };
    const content: State = (code) => {
      if (code === null) return nok(code);
      if (is_eol(code)) {
        leaveValue();
        return effects.attempt(nonLazyLine, lineStart, nok)(code);
      }
      if (code === BACKSLASH) return effects.check(bracketCloser, close, notCloser)(code);
      enterValue();
      effects.consume(code);
      return content;
    };
    const notCloser: State = (code) => effects.check(reopener, nok, backslashPair)(code);
    const backslashPair: State = (code) => {
      enterValue();
      effects.consume(code);
      return (next) => {
        if (next !== BACKSLASH) return content(next);
        effects.consume(next);
        return content;
      };
    };
    // Continuation lines lose at most as many leading spaces as the opening line had.
    let stripped = 0;
    const lineStart: State = (code) => {
      stripped = 0;
      return prefix(code);
    };
    const prefix: State = (code) => {
      if (code === SPACE && stripped < indent) {
        if (stripped === 0) effects.enter("linePrefix");
        stripped++;
        effects.consume(code);
        return prefix;
      }
      if (stripped > 0) effects.exit("linePrefix");
      return content(code);
    };
    return (code) => {
      effects.enter("mathFlow");
      effects.enter("mathFlowFence");
      effects.enter("mathFlowFenceSequence");
      effects.consume(code);
      return (next) => {
        if (next !== OPEN_BRACKET) return nok(next);
        effects.consume(next);
        effects.exit("mathFlowFenceSequence");
        effects.exit("mathFlowFence");
        return content;
      };
    };
  },
};

/** Listed after the standard math syntax, so these constructs are tried before its own. */
export function mathCompatibility(): Extension {
  return {
    flow: { [BACKSLASH]: backslashMathFlow, [DOLLAR]: sameLineDollarMathFlow },
    text: { [BACKSLASH]: backslashMathText },
  };
}
