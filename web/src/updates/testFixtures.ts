// Policies signed with Debian's `minisign` under a key made for these tests and thrown away after;
// only the public half is here. Each signature is the whole file minisign wrote.

export const TEST_POLICY_KEY = 'RWSmv40j2ZY9HEAo7mr7wADB3z2edefw7i7+CsPnAqHE8mI9n7MvL8lE';

/** Issued 7, floor 0.990.0. */
export const FLOOR_7 = {
  body: '{"channel":"linux","issued":7,"minVersion":"0.990.0"}',
  signature: 'untrusted comment: signature from minisign secret key\nRUSmv40j2ZY9HCJ1gpwtJmHez9kmhZif7b73DAvpMcq5tiJnB93SmcX/XRO1z+/keNS/AR9HCJodBFTxoTGrmjaqW8lRMsccqQg=\ntrusted comment: timestamp:1797442616\tfile:policy.json\thashed\nBNiTQxOs4qvmDZYWhZvE09/JgWIOPk5XdbzYIy5fKl9HGmm87W/eaefKaz26yAtNEbk/qVl6YgwDLWxH+QvxAw==\n',
};

/** The same policy with a legacy signature over the bare bytes (`minisign -l`). */
export const FLOOR_7_LEGACY = {
  body: '{"channel":"linux","issued":7,"minVersion":"0.990.0"}',
  signature: 'untrusted comment: signature from minisign secret key\nRWSmv40j2ZY9HF4xalgixFEwcRzY5UjoJxkXT0j2LWJMvoAcRejdwq+Tfmc23x3smSFy6q0VtDHzYvA8JR4NIlAhCusPZwByOQc=\ntrusted comment: timestamp:1797442616\tfile:policy.json\nABbqEz336cN6oQ6929O8Jhyug9qm8QJ3Gjl6e7lwHIE1DHGzSp34JtwPRkT/xqVheVeFX+UtPKi1+zZmGxBmAw==\n',
};

/** The same policy signed with another key. */
export const FLOOR_7_OTHER_KEY = {
  body: '{"channel":"linux","issued":7,"minVersion":"0.990.0"}',
  signature: 'untrusted comment: signature from minisign secret key\nRUTM58RqmF3v0Y6yTLWT9AtVPU+05x7hSh+c5GZyrkGcfoOg8RWT5NdANH+cVqRJnsKANCxBvOMUKvIxmFq9WSMJzYWEgxLwrAE=\ntrusted comment: timestamp:1797442616\tfile:policy.json\thashed\nC3gTJe7pxnFhfvm0GLJCQFoH1pW4suLkpJTduxEZCR121/XNnW3pOCv2V4tBduy0LxyldLaOislj1jLjMPT3Dg==\n',
};

/** An older issue naming a lower floor. */
export const LOWER_ISSUE_5 = {
  body: '{"channel":"linux","issued":5,"minVersion":"0.100.0"}',
  signature: 'untrusted comment: signature from minisign secret key\nRUSmv40j2ZY9HPzMnVAv3xUfjUKtWqwFrXjSGl+Frz7LimXIzsSm6ZVwOT0j1+bsrU1saH3nOXcG0dVN3y7YOctS2w7WwO4VuwU=\ntrusted comment: timestamp:1797443041\tfile:p5.json\thashed\ngliWftFqux0jb75cprkTcGSRbfFuaJKGnE8bAT40YDbO7g8Ct+APu3wk08AX2HI/zGSVNPL314cMlDlpr4RcDQ==\n',
};

/** The Windows channel's policy. */
export const WINDOWS_CHANNEL = {
  body: '{"channel":"windows","issued":9,"minVersion":"0.999.0"}',
  signature: 'untrusted comment: signature from minisign secret key\nRUSmv40j2ZY9HDvIFG/MYuSUrtEIIX2bbMPv/gqL28JZp0GRMC5kX++Ng8gVDYzEgMmTgE9uBxBn4m6tHeCbvRobMejwt3HmCAc=\ntrusted comment: timestamp:1797443041\tfile:pwin.json\thashed\nt4FGZBu6b2qEJpS35sSQBe9oLvn8NZJ1zialbxbbLrIfp2NNrLdEg//9zMJdVHbRyBA2AqWQ7DrP9Xj4xsV7Aw==\n',
};

/** Issued 8 without a floor. */
export const NO_FLOOR_8 = {
  body: '{"channel":"linux","issued":8}',
  signature: 'untrusted comment: signature from minisign secret key\nRUSmv40j2ZY9HK9RI05AWUNo0jXfk3nNp1zjxm3hzGJ+ho6NTHXo/ZDMjlnsl+nJHkkuDJOb6KkHH/t+7kWA/35amJ372MGq8gE=\ntrusted comment: timestamp:1797443041\tfile:p8.json\thashed\nWB3B0GT0r/meWe0HV7yAvuH13ApXAJ/2mXzzcabtAtJXAIpvDiD+PSY2sEyOFCZ39aS5Oo8DxowFY2JcfpkSDg==\n',
};
