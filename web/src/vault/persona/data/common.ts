// Lists every persona draws from whatever its country. Source and licence: README.md.

export const OCCUPATIONS = [
  'Teacher', 'Nurse', 'Accountant', 'Chef', 'Electrician', 'Graphic designer', 'Librarian', 'Pharmacist', 'Software developer', 'Architect',
  'Carpenter', 'Photographer', 'Veterinarian', 'Translator', 'Gardener', 'Physiotherapist', 'Journalist', 'Baker', 'Pilot', 'Musician',
] as const;

/** Each hobby with the occupations that already imply it. */
export const HOBBIES: readonly { hobby: string; occupations: readonly string[] }[] = [
  { hobby: 'Cooking', occupations: ['Chef', 'Baker'] },
  { hobby: 'Baking bread', occupations: ['Baker', 'Chef'] },
  { hobby: 'Photography', occupations: ['Photographer', 'Journalist'] },
  { hobby: 'Gardening', occupations: ['Gardener'] },
  { hobby: 'Playing the guitar', occupations: ['Musician'] },
  { hobby: 'Reading', occupations: ['Librarian', 'Teacher'] },
  { hobby: 'Woodworking', occupations: ['Carpenter'] },
  { hobby: 'Sketching', occupations: ['Graphic designer', 'Architect'] },
  { hobby: 'Hiking', occupations: [] },
  { hobby: 'Birdwatching', occupations: ['Veterinarian'] },
  { hobby: 'Chess', occupations: [] },
  { hobby: 'Cycling', occupations: [] },
  { hobby: 'Running', occupations: ['Physiotherapist'] },
  { hobby: 'Learning languages', occupations: ['Translator'] },
  { hobby: 'Building model planes', occupations: ['Pilot'] },
  { hobby: 'Tinkering with electronics', occupations: ['Electrician', 'Software developer'] },
  { hobby: 'Board games', occupations: [] },
  { hobby: 'Swimming', occupations: [] },
];

export const COMPANY_WORDS = ['Northwind', 'Bluestone', 'Riverside', 'Summit', 'Evergreen', 'Harbor', 'Brightline', 'Oakfield', 'Silverleaf', 'Redwood', 'Clearwater', 'Ironbridge'] as const;
export const COMPANY_SUFFIXES = ['Ltd', 'Inc', 'Group', 'Partners', 'Studio', 'Works', 'Co', 'Associates'] as const;

export const COLORS = ['Blue', 'Green', 'Red', 'Yellow', 'Purple', 'Orange', 'Teal', 'Navy', 'Burgundy', 'Olive', 'Turquoise', 'Lavender', 'Coral', 'Gray'] as const;

/** Second languages a persona may speak. */
export const LANGUAGES = ['English', 'German', 'French', 'Spanish', 'Italian', 'Dutch', 'Portuguese', 'Swedish', 'Polish', 'Japanese'] as const;

export const BIO_TEMPLATES: readonly ((city: string, occupation: string, hobby: string) => string)[] = [
  (city, occupation, hobby) => `${city} local. ${occupation}. ${hobby} on the weekends.`,
  (city, occupation, hobby) => `${occupation} based in ${city}. Loves ${hobby.toLowerCase()}.`,
  (city, occupation, hobby) => `${hobby} enthusiast and ${occupation.toLowerCase()} from ${city}.`,
  (city, occupation, hobby) => `Works as a ${occupation.toLowerCase()} in ${city}; spends free time on ${hobby.toLowerCase()}.`,
];

/** Words a generated username must never contain. */
export const FORBIDDEN_USERNAME_WORDS = new Set(['abuse', 'admin', 'adult', 'bomb', 'crime', 'kill', 'naked', 'sex', 'drug', 'gun', 'weapon', 'war', 'dead', 'death', 'blood', 'suicide', 'toxic', 'victim', 'violent', 'riot']);

/** Full names of famous people a persona must not carry. */
export const FAMOUS_NAMES = [
  'Michael Jordan', 'Michael Jackson', 'George Washington', 'John Lennon', 'Paul McCartney', 'Mary Shelley', 'James Brown', 'David Bowie', 'Thomas Edison',
  'John Adams', 'Elizabeth Taylor', 'George Michael', 'Angela Merkel', 'Thomas Müller', 'Michel Platini', 'Pablo Picasso', 'Antonio Banderas',
  'Marie Curie', 'David Robinson', 'Robert Johnson', 'Richard Harris', 'Jennifer Lopez', 'Jessica Simpson', 'Laura Martinez',
] as const;
